// The listings download: one SOAP request over HTTP or HTTPS, the reply streamed
// to a file under a temporary name.

#include "download/data_direct.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "download/exchange_settings.h"
#include "download/listings_window.h"
#include "download/unpack_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/staged_file.h"
#include "platform/messages.h"
#include "platform/platform.h"

namespace {

constexpr const char* kDownloadError = "Error downloading Zap2it DataDirect Data";
constexpr const char* kUserAgent = "corvana Zap2it DataDirect";
constexpr long kPieceSize = 4096;
constexpr size_t kMaxClientErrorText = 259;
// The progress line is redrawn after this many more bytes.
constexpr curl_off_t kProgressStep = 256 * 1024;

struct CurlSlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlEasyFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// What the header and body callbacks saw: the status they refused, or the file
// they wrote.
struct CTransfer {
  CURL* curl = nullptr;
  CConsole* console = nullptr;
  std::string target;        // the name the console gives the work file
  CStagedFile* file = nullptr;
  bool started = false;      // the status was accepted and the work file created
  bool badStatus = false;    // the final status was not 200
  int openError = 0;         // errno of a failed create (0: none)
  bool writeFailed = false;  // a piece could not be written
  uint64_t received = 0;     // bytes of the body so far
  bool tooLarge = false;     // the body went past kMaxListingsSize
  curl_off_t shown = -kProgressStep;  // bytes at the last progress line
};

// Accepts the status and creates the work file. False (with the reason recorded)
// when the body is not to be saved.
bool StartBody(CTransfer* t) {
  long status = 200;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    t->badStatus = true;
    return false;
  }
  t->console->Printf("Saving Zap2it data to %s\r\n", t->target.c_str());
  int error = 0;
  if (!t->file->Create(t->target, &error)) {
    t->openError = error ? error : EIO;
    return false;
  }
  t->started = true;
  return true;
}

// The end of a final 200 reply's header starts the work file, before any body
// byte: a work file that cannot be created is reported even for an empty body.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  CTransfer* t = static_cast<CTransfer*>(user);
  size_t length = size * count;
  bool blank = (length == 2 && data[0] == '\r' && data[1] == '\n') || (length == 1 && data[0] == '\n');
  if (!blank || t->started) return length;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // Interim replies and the challenges of the authentication are not the reply.
  if (status != 200) return length;
  return StartBody(t) ? length : 0;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  CTransfer* t = static_cast<CTransfer*>(user);
  size_t length = size * count;
  if (!t->started && !StartBody(t)) return CURL_WRITEFUNC_ERROR;
  if (length == 0) return 0;
  t->received += length;
  if (t->received > kMaxListingsSize) {
    t->tooLarge = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t->file->Write(data, length);
  if (t->file->error() != 0) {
    t->writeFailed = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

int OnProgress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  CTransfer* t = static_cast<CTransfer*>(user);
  if (!t->started || now - t->shown < kProgressStep) return 0;
  t->shown = now;
  curl_off_t micros = 0;
  curl_easy_getinfo(t->curl, CURLINFO_TOTAL_TIME_T, &micros);
  double seconds = micros > 0 ? static_cast<double>(micros) / 1e6 : 0;
  double megabytes = static_cast<double>(now) / 1e6;
  char line[96];
  snprintf(line, sizeof line, "Downloading: %.1f MB, %.1f MB/s", megabytes,
           seconds > 0 ? megabytes / seconds : 0.0);
  t->console->ShowProgress(line);
  return 0;
}

void EnsureCurl() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)ready;
}

// Every option the exchange sets, in one place: false with the option's text in
// *error when the client refused one (an option this libcurl lacks, no memory).
class COptionSetter {
 public:
  explicit COptionSetter(CURL* curl) : m_curl(curl) {}
  template <typename T>
  void Set(CURLoption option, T value) {
    if (m_result != CURLE_OK) return;
    m_result = curl_easy_setopt(m_curl, option, value);
  }
  CURLcode result() const { return m_result; }

 private:
  CURL* m_curl;
  CURLcode m_result = CURLE_OK;
};

}  // namespace

bool DownloadListings(CPlatform& platform, const CListingsService& service, int days,
                      const std::string& loginName, const std::string& password,
                      const std::string& directory, bool zip, CStagedFile* reply) {
  CConsole& console = platform.console;
  const CListingsWindow window = ListingsWindowFor(platform.clock.Now(), days);
  const std::string body = DownloadRequestBody(window);
  const std::string listingsPath = directory + "/SkyvarnEPGData.xml";
  const std::string archivePath = directory + "/SkyvarnEPGData.zip";
  const CExchangeSettings settings = ExchangeSettingsFromEnvironment(console);

  std::string url;
  std::string urlError;
  if (!ServiceUrlFor(service.m_url, service.m_host, service.m_path, &url, &urlError)) {
    Alert(console, urlError);
    return false;
  }

  EnsureCurl();
  std::unique_ptr<CURL, CurlEasyFree> curl(curl_easy_init());
  if (!curl) {
    Alert(console, "Out of memory: the HTTP client could not be opened");
    return false;
  }
  CURL* c = curl.get();

  std::unique_ptr<curl_slist, CurlSlistFree> headers;
  for (const std::string& line : RequestHeaderLines(service.m_virtualHost, zip, body.size())) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) {
      Alert(console, "Out of memory: the request could not be built");
      return false;
    }
    headers.release();
    headers.reset(grown);
  }

  CStagedFile archive;
  CTransfer transfer;
  transfer.curl = c;
  transfer.console = &console;
  transfer.target = zip ? archivePath : listingsPath;
  transfer.file = zip ? &archive : reply;

  char clientError[CURL_ERROR_SIZE] = "";
  const std::string caBundle = EnvironmentValue("CURL_CA_BUNDLE", "");
  COptionSetter options(c);
  options.Set(CURLOPT_ERRORBUFFER, clientError);
  options.Set(CURLOPT_URL, url.c_str());
  options.Set(CURLOPT_PROTOCOLS_STR, "http,https");
  // Certificates and host names are always checked; CURL_CA_BUNDLE (the curl
  // tool's variable) names the CA bundle of a service with a private CA.
  options.Set(CURLOPT_SSL_VERIFYPEER, 1L);
  options.Set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caBundle.empty()) options.Set(CURLOPT_CAINFO, caBundle.c_str());
  options.Set(CURLOPT_NOSIGNAL, 1L);
  options.Set(CURLOPT_USERAGENT, kUserAgent);
  options.Set(CURLOPT_HTTPHEADER, headers.get());
  options.Set(CURLOPT_POST, 1L);
  options.Set(CURLOPT_POSTFIELDS, body.data());
  options.Set(CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  options.Set(CURLOPT_USERNAME, loginName.c_str());
  options.Set(CURLOPT_PASSWORD, password.c_str());
  options.Set(CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST);
  options.Set(CURLOPT_FOLLOWLOCATION, 0L);
  options.Set(CURLOPT_BUFFERSIZE, kPieceSize);
  options.Set(CURLOPT_CONNECTTIMEOUT, settings.connectTimeoutSeconds);
  options.Set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  options.Set(CURLOPT_LOW_SPEED_TIME, settings.stallTimeoutSeconds);
  options.Set(CURLOPT_HEADERFUNCTION, OnHeader);
  options.Set(CURLOPT_HEADERDATA, &transfer);
  options.Set(CURLOPT_WRITEFUNCTION, OnBody);
  options.Set(CURLOPT_WRITEDATA, &transfer);
  options.Set(CURLOPT_XFERINFOFUNCTION, OnProgress);
  options.Set(CURLOPT_XFERINFODATA, &transfer);
  options.Set(CURLOPT_NOPROGRESS, 0L);
  if (options.result() != CURLE_OK) {
    Alert(console, std::string("The HTTP client refused a setting: ") +
                       curl_easy_strerror(options.result()));
    return false;
  }

  CURLcode result = curl_easy_perform(c);

  if (transfer.badStatus) {
    Alert(console, kDownloadError);
    return false;
  }
  if (transfer.openError != 0) {
    char text[64];
    snprintf(text, sizeof text, "Output file could not be opened %d",
             FileErrorCause(transfer.openError));
    Alert(console, text);
    return false;
  }
  if (transfer.writeFailed || transfer.tooLarge) {
    Alert(console, kDownloadError);
    return false;
  }
  if (result != CURLE_OK) {
    std::string text = clientError[0] ? clientError : curl_easy_strerror(result);
    if (text.size() > kMaxClientErrorText) text.resize(kMaxClientErrorText);
    Alert(console, text);
    return false;
  }
  // A reply without a body holds no listings: saving it would only put nothing
  // in place of the earlier document.
  if (!transfer.started || transfer.received == 0) {
    transfer.file->Discard();
    Alert(console, kDownloadError);
    return false;
  }
  curl.reset();
  headers.reset();
  int error = 0;
  if (!zip) {
    // The reply stays under its temporary name until the parse accepts it.
    if (!reply->Finish(&error)) {
      Alert(console, kDownloadError);
      return false;
    }
    return true;
  }
  // The archive is kept as it came; its entry becomes the pending reply.
  if (!archive.Commit(&error)) {
    Alert(console, kDownloadError);
    return false;
  }
  std::string unpackError;
  if (!UnpackFile(console, archivePath, listingsPath, reply, &unpackError)) {
    if (!unpackError.empty()) Alert(console, kDownloadError);
    return false;
  }
  return true;
}
