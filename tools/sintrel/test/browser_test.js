// Drives the configuration page in headless Chromium: the page loaded from the
// launcher edits a real INI file, and the next run of Skyvarn follows the mapping
// made there. Usage: node browser_test.js <Sintrel> <page> <output dir> <Skyvarn>
// <test importer library>. Exits 77 (skipped) when chromium is missing.
"use strict";
const assert = require("node:assert/strict");
const { spawn, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const CHROMIUM = "/usr/bin/chromium";
const [launcherPath, pagePath, outDir, skyvarnPath, importerPath] = process.argv.slice(2);
if (!fs.existsSync(CHROMIUM)) {
  console.log("chromium is not installed: skipped");
  process.exit(77);
}
const { chromium } = require("playwright-core");

const INI_BEFORE =
  "; Skyvarn settings\r\n[Options]\r\nDownloadZip=true\r\n\r\n[Channels]\r\n; analog 7\r\n" +
  "7=52,1\r\n\r\n[Other]\r\nkeep=me\r\n";
const SERVICE_URL = "http://127.0.0.1:1/tvlistings/xtvdService";
const INI_AFTER = (xmltv) =>
  "; Skyvarn settings\r\n[Options]\r\nDownloadZip=false\r\nServiceURL=" + SERVICE_URL + "\r\n" +
  "XmltvFile=" + xmltv + "\r\n\r\n[Channels]\r\n; analog 7\r\n" +
  "7=52,1\r\n9|WXYZ=36,3\r\n\r\n[Other]\r\nkeep=me\r\n";

// Waits until the locator's text is want (the station list comes from the
// launcher, a moment after an edit).
async function waitText(locator, want) {
  const deadline = Date.now() + 30000;
  let got = "";
  while (Date.now() < deadline) {
    got = await locator.innerText();
    if (got === want) return;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  assert.equal(got, want);
}

// A listings document that defines entities expanding to a billion characters.
function entityBomb() {
  let dtd = '<!DOCTYPE SOAP-ENV:Envelope [<!ENTITY lol "lol">';
  for (let i = 1; i <= 9; ++i) {
    dtd += "<!ENTITY lol" + i + ' "' + ("&lol" + (i === 1 ? "" : i - 1) + ";").repeat(10) + '">';
  }
  return '<?xml version="1.0"?>\n' + dtd + ']>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/">' +
         "<x>&lol9;</x></SOAP-ENV:Envelope>";
}

function startLauncher(dir, iniPath) {
  const registry = path.join(dir, "registry.reg");
  fs.writeFileSync(registry, 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Corvana]\r\n"DatabasePath"="' +
                   path.join(dir, "db").replace(/\\/g, "\\\\") + '"\r\n');
  const env = { ...process.env, CORVANA_REGISTRY: registry };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const child = spawn(launcherPath, ["--ini", iniPath, "--idle-seconds", "120", "--no-open", pagePath],
                      { env, stdio: ["ignore", "pipe", "inherit"] });
  const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
  const url = new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      const m = /Open this address in a browser: (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32})\n/.exec(out);
      if (m) resolve(m[1]);
    });
    child.on("exit", () => reject(new Error("the launcher ended early: " + out)));
  });
  return { child, exited, url };
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "sintrel-browser-"));
  fs.mkdirSync(path.join(dir, "db"));
  fs.copyFileSync(path.join(__dirname, "..", "testdata", "listings.xml"),
                  path.join(dir, "db", "SkyvarnEPGData.xml"));
  const iniPath = path.join(dir, "Skyvarn.ini");
  fs.writeFileSync(iniPath, INI_BEFORE);
  const launcher = startLauncher(dir, iniPath);
  let context = null;
  try {
    const url = await launcher.url;
    const origin = new URL(url).origin;

    // Without the token nothing is served and nothing is written.
    for (const [method, p] of [["GET", "/"], ["GET", "/api/settings"], ["POST", "/api/settings"]]) {
      const r = await fetch(origin + p, { method, body: method === "POST" ? "{}" : undefined });
      assert.equal(r.status, 403, method + " " + p);
    }
    assert.equal(fs.readFileSync(iniPath, "latin1"), INI_BEFORE);

    context = await chromium.launchPersistentContext(path.join(dir, "profile"), {
      executablePath: CHROMIUM,
      headless: true,
      args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync"],
      viewport: { width: 1100, height: 900 },
    });
    const page = context.pages()[0] || (await context.newPage());
    const pageErrors = [];
    page.on("pageerror", (e) => pageErrors.push(String(e)));
    await page.goto(url);
    assert.equal(await page.title(), "IniEdit");
    await page.waitForSelector("#stations tbody tr");

    // What the file holds, as the page shows it.
    assert.equal(await page.isChecked("#downloadZip"), true);
    assert.equal(await page.locator("#channels tbody tr").count(), 1);
    await waitText(page.locator("#channels tbody tr .preview"),
                   "Every station on 7 without an entry of its own becomes 52.1, digital");
    // The stations by channel, each as the launcher works it out with the
    // program's own reader and mapping.
    const stationRows = page.locator("#stations tbody tr");
    assert.deepEqual(await stationRows.nth(0).locator("td").allInnerTexts(),
                     ["KDEF", "KDEF Public", "7", "HD 52.1", "Make digital"]);
    assert.deepEqual(await stationRows.nth(1).locator("td").allInnerTexts(),
                     ["WXYZ", "WXYZ Channel 9 & More", "9", "SD", "Make digital"]);
    // An edit shows at once what the next run would make of it; nothing is saved.
    const first = page.locator("#channels tbody tr").nth(0);
    await first.locator(".ch-sub").fill("0");
    await waitText(stationRows.nth(0).locator("td").nth(3), "SD");
    await waitText(first.locator(".preview"),
                   "Every station on 7 without an entry of its own moves to RF channel 52, analog");
    await first.locator(".ch-ref").fill("11");
    await waitText(first.locator(".preview"),
                   "Every station on 7 without an entry of its own moves to RF channel 52 " +
                   "(reference channel 11), analog");
    await first.locator(".ch-ref").fill("");
    await first.locator(".ch-sub").fill("1");
    await waitText(stationRows.nth(0).locator("td").nth(3), "HD 52.1");
    assert.equal(fs.readFileSync(iniPath, "latin1"), INI_BEFORE);

    // An invalid entry shows its messages and is not saved.
    await page.click("#addEntry");
    const bad = page.locator("#channels tbody tr").nth(1);
    await bad.locator(".ch-channel").fill("09");
    await bad.locator(".ch-rf").fill("3a");
    await bad.locator(".ch-sub").fill("1");
    await bad.locator(".ch-call").fill("WX=Y");
    await waitText(bad.locator(".ch-channel + .msg"), "Write the channel without leading zeros");
    await waitText(bad.locator(".ch-rf + .msg"), "The RF channel must be a whole number");
    await waitText(bad.locator(".ch-call + .msg"), "A call sign cannot hold =, or a line break");
    await waitText(bad.locator(".ch-ref + .msg"), "");
    await bad.locator(".ch-channel").fill("7");
    await bad.locator(".ch-call").fill("");
    await waitText(bad.locator(".ch-channel + .msg"), "Another entry has this channel and call sign");
    await bad.locator(".ch-sub").fill("");
    await waitText(bad.locator(".ch-sub + .msg"), "The sub-channel is needed");
    // The launcher checks the text options as a save would, and says what is wrong.
    await page.fill("#serviceHost", "dd host");
    await waitText(page.locator("#serviceHostMsg"), "A host name holds letters, digits, '.', '-' and '_' only");
    await page.fill("#serviceHost", "https://dd.example/tv");
    await waitText(page.locator("#serviceHostMsg"),
                   "This takes a host name and an optional :port only; a whole address such as " +
                   "https://host/path goes in Service URL");
    await page.fill("#serviceUrl", "dd.example:8443/tv");
    await waitText(page.locator("#serviceUrlMsg"), "A service URL starts with http:// or https://");
    await page.fill("#serviceUrl", "https://dd.example:84x/tv");
    await waitText(page.locator("#serviceUrlMsg"), "The port must be a whole number from 1 to 65535");
    await page.fill("#xmltvFile", "/var/lib/");
    await waitText(page.locator("#xmltvFileMsg"), "The XMLTV file's path names a folder: add the file's name");
    await page.click("#save");
    await waitText(page.locator("#status"), "Correct the marked fields. Nothing was saved.");
    assert.equal(fs.readFileSync(iniPath, "latin1"), INI_BEFORE);
    await bad.locator(".remove").click();
    await page.fill("#serviceHost", "");
    await waitText(page.locator("#serviceHostMsg"), "");
    const xmltvPath = path.join(dir, "guide.xml");
    await page.fill("#serviceUrl", SERVICE_URL);
    await page.fill("#xmltvFile", xmltvPath);
    await waitText(page.locator("#serviceUrlMsg"), "");
    await waitText(page.locator("#xmltvFileMsg"), "");

    // A mapping made from the station list, and DownloadZip switched off.
    await stationRows.nth(1).locator("button.map").click();
    const made = page.locator("#channels tbody tr").nth(1);
    assert.equal(await made.locator(".ch-channel").inputValue(), "9");
    assert.equal(await made.locator(".ch-call").inputValue(), "WXYZ");
    await made.locator(".ch-rf").fill("36");
    await made.locator(".ch-sub").fill("3");
    await waitText(made.locator(".preview"), "WXYZ on 9 becomes 36.3, digital");
    await waitText(stationRows.nth(1).locator("td").nth(3), "HD 36.3");
    await page.locator("label.switch").click();
    assert.equal(await page.isChecked("#downloadZip"), false);
    await page.click("#save");
    await page.waitForFunction(() => document.getElementById("status").textContent === "Saved.");
    assert.equal(fs.readFileSync(iniPath, "latin1"), INI_AFTER(xmltvPath));

    // Reloaded from the saved file.
    await page.waitForFunction(() => document.querySelectorAll("#channels tbody tr").length === 2);
    assert.equal(await page.isChecked("#downloadZip"), false);
    assert.equal(await page.inputValue("#serviceUrl"), SERVICE_URL);
    assert.equal(await page.inputValue("#xmltvFile"), xmltvPath);

    // A hostile listings document is an error in the list's note, not a hang.
    const listings = path.join(dir, "db", "SkyvarnEPGData.xml");
    const good = fs.readFileSync(listings);
    fs.writeFileSync(listings, entityBomb());
    await page.locator("#channels tbody tr").nth(1).locator(".ch-sub").fill("4");
    await page.waitForFunction(() => document.getElementById("stationsNote").textContent.includes(
      "The listings document cannot be used. The run says:"), null, { timeout: 30000 }).catch(async (e) => {
      // What the page shows instead says where it stopped.
      e.message += "\nstatus: " + await page.locator("#status").innerText() +
                   "\nstations note: " + await page.locator("#stationsNote").innerText();
      throw e;
    });
    assert.match(await page.locator("#stationsNote").innerText(), /Parsing error for file/);
    assert.equal(await stationRows.count(), 0);
    fs.writeFileSync(listings, good);
    await page.locator("#channels tbody tr").nth(1).locator(".ch-sub").fill("3");
    await waitText(stationRows.nth(1).locator("td").nth(3), "HD 36.3");
    fs.mkdirSync(outDir, { recursive: true });
    await page.screenshot({ path: path.join(outDir, "sintrel-page.png"), fullPage: true });
    assert.deepEqual(pageErrors, []);

    // Closing the page ends the launcher.
    await page.close({ runBeforeUnload: true });
    const code = await Promise.race([
      launcher.exited,
      new Promise((resolve) => setTimeout(() => resolve("still running"), 30000).unref()),
    ]);
    assert.equal(code, 0);

    // The next run of Skyvarn beside that INI file turns WXYZ into digital 36.3.
    const skyvarn = path.join(dir, "Skyvarn");
    fs.symlinkSync(skyvarnPath, skyvarn);
    const registry = path.join(dir, "registry.reg");
    const clsid = "{5B0E2C4A-0000-4000-8000-00000000E2E1}";
    fs.appendFileSync(registry, "\r\n[HKEY_CLASSES_ROOT\\Zaz.XmlImporter\\CLSID]\r\n@=\"" + clsid +
                      "\"\r\n[HKEY_CLASSES_ROOT\\CLSID\\" + clsid + "\\InprocServer32]\r\n@=\"" +
                      importerPath.replace(/\\/g, "\\\\") + "\"\r\n");
    const run = spawnSync(skyvarn, ["login", "password"], {
      env: { ...process.env, CORVANA_REGISTRY: registry, SKYVARN_CONNECT_TIMEOUT: "2" },
      input: "", encoding: "latin1", timeout: 60000,
    });
    // No service answers: the run uses the saved listings and says they were not renewed.
    assert.equal(run.status, 75, run.stdout);
    const hd = fs.readFileSync(path.join(dir, "db", "corvanaEPGDataHD.xml"), "latin1");
    assert.match(hd, /\n    <Channel ID="10001" CallSign="WXYZ" RfChannel="36" ReferenceChannel="\d+" SubChannel="3" ChannelType="Digital"/);
    const sd = fs.readFileSync(path.join(dir, "db", "corvanaEPGDataSD.xml"), "latin1");
    assert.doesNotMatch(sd, /WXYZ/);
    console.log("sintrel browser test: 1 passed, 0 failed");
  } finally {
    if (context) await context.close();
    if (launcher.child.exitCode === null && launcher.child.signalCode === null) {
      launcher.child.kill("SIGTERM");
      await launcher.exited;
    }
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
