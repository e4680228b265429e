// The listings download: one SOAP request over HTTP, the reply streamed to disk.

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "download/exchange_settings.h"
#include "download/listings_window.h"
#include "download/unpack_file.h"
#include "listings/process_data.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/download_file.h"
#include "platform/messages.h"

namespace {

constexpr const char* kDownloadError = "Error downloading Zap2it DataDirect Data";
constexpr const char* kUserAgent = "corvana Zap2it DataDirect";
constexpr long kPieceSize = 4096;
constexpr size_t kMaxClientErrorText = 259;

struct CurlSlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlEasyFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// What the body callback saw: the status it refused, or the file it wrote.
struct CTransfer {
  CURL* curl = nullptr;
  CConsole* console = nullptr;
  std::string target;
  CDownloadFile file;
  bool started = false;      // the status was accepted and the work file created
  bool badStatus = false;    // the final status was not 200
  int openError = 0;         // errno of a failed create (0: none)
  bool writeFailed = false;  // a piece could not be written
  uint64_t received = 0;     // bytes of the body so far
  bool tooLarge = false;     // the body went past kMaxListingsSize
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
  if (!t->file.Create(t->target, &error)) {
    t->openError = error ? error : EIO;
    return false;
  }
  t->started = true;
  return true;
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
  int error = 0;
  if (!t->file.Write(data, length, &error)) {
    t->writeFailed = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

void EnsureCurl() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)ready;
}

}  // namespace

bool CProcessData::CallDataDirectWebService(int days, std::string loginName, std::string password,
                                            std::string directory, bool zip) {
  CConsole& console = m_platform.console;
  const CListingsWindow window = ListingsWindowFor(m_platform.clock.Now(), days);
  const std::string body = DownloadRequestBody(window);
  const std::string listingsPath = directory + "/SkyvarnEPGData.xml";
  const std::string archivePath = directory + "/SkyvarnEPGData.zip";
  const CExchangeSettings settings = ExchangeSettingsFromEnvironment();

  EnsureCurl();
  std::unique_ptr<CURL, CurlEasyFree> curl(curl_easy_init());
  if (!curl) {
    Alert(console, "Out of memory: the HTTP client could not be opened");
    return false;
  }
  CURL* c = curl.get();

  std::unique_ptr<curl_slist, CurlSlistFree> headers;
  for (const std::string& line : RequestHeaderLines(m_serviceVirtualHost, zip, body.size())) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) {
      Alert(console, "Out of memory: the request could not be built");
      return false;
    }
    headers.release();
    headers.reset(grown);
  }

  CTransfer transfer;
  transfer.curl = c;
  transfer.console = &console;
  transfer.target = zip ? archivePath : listingsPath;

  char clientError[CURL_ERROR_SIZE] = "";
  const std::string url = ServiceUrl(m_serviceHost, m_servicePath);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, clientError);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(c, CURLOPT_USERNAME, loginName.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kPieceSize);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, settings.connectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, settings.stallTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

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
  // A reply without a body never reached the body callback. It holds no listings:
  // saving it would only put nothing in place of the earlier document.
  if (!transfer.started) {
    Alert(console, kDownloadError);
    return false;
  }
  int error = 0;
  if (!transfer.file.Commit(&error)) {
    Alert(console, kDownloadError);
    return false;
  }
  curl.reset();
  headers.reset();
  if (!zip) return true;

  std::string unpackedPath;
  std::string unpackError;
  if (!UnpackFile(console, archivePath, &unpackedPath, &unpackError)) {
    if (!unpackError.empty()) Alert(console, kDownloadError);
    return false;
  }
  // The entry replaces the earlier listings document in one step, so a failed move
  // leaves that document in place.
  if (unpackedPath != listingsPath && !RenameFile(unpackedPath, listingsPath, &error)) {
    Alert(console, kDownloadError);
    return false;
  }
  return true;
}
