// The companion page in headless Chromium, opened from the desktop's pairing link,
// against the real merrow-server and a desktop built on the real relay client.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

const SERVER = process.env.MERROW_SERVER;
const DRIVER = process.env.COMPANION_DESKTOP_DRIVER;
const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
// Each step fails on its own, with what it was waiting for, well before CTest's limit.
const STEP = { timeout: 60000 };

let dataDir, server, desktop, browser, link, baseUrl;
const events = [];
const waiters = [];

function startServer() {
  return new Promise((resolve, reject) => {
    server = spawn(SERVER, ["--port", "0", "--data-dir", dataDir], { stdio: ["ignore", "pipe", "inherit"] });
    server.on("error", reject);
    createInterface({ input: server.stdout }).on("line", (line) => {
      const match = line.match(/Listening on (http:\/\/\S+)/);
      if (match) resolve(match[1]);
    });
  });
}

function startDesktop() {
  desktop = spawn(DRIVER, [baseUrl], { stdio: ["pipe", "pipe", "inherit"], env: { ...process.env, QT_QPA_PLATFORM: "offscreen" } });
  createInterface({ input: desktop.stdout }).on("line", (line) => {
    if (!line.startsWith("{")) return;
    const event = JSON.parse(line);
    events.push(event);
    for (const waiter of [...waiters]) waiter();
  });
}

// Resolves with the first desktop event (past or future) that satisfies `match`.
function desktopEvent(match, timeoutMs = 10000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      waiters.splice(waiters.indexOf(check), 1);
      reject(new Error("no desktop event matched; saw " + JSON.stringify(events.slice(-8))));
    }, timeoutMs);
    const check = () => {
      const found = events.find(match);
      if (!found) return;
      clearTimeout(timer);
      waiters.splice(waiters.indexOf(check), 1);
      resolve(found);
    };
    waiters.push(check);
    check();
  });
}

function tell(command) {
  desktop.stdin.write(command + "\n");
}

async function openPhone(url) {
  const page = await browser.newPage({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  await page.goto(url);
  return page;
}

before(async () => {
  assert.ok(SERVER && DRIVER, "MERROW_SERVER and COMPANION_DESKTOP_DRIVER must be set");
  dataDir = mkdtempSync(join(tmpdir(), "merrow-companion-"));
  baseUrl = await startServer();
  startDesktop();
  link = (await desktopEvent((e) => e.event === "ready")).link;
  assert.match(link, /^http:\/\/127\.0\.0\.1:\d+\/\?room=MRW-\d{4}#key=[A-Za-z0-9_-]{43}$/);
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true });
});

after(async () => {
  await browser?.close();
  desktop?.stdin.end();
  desktop?.kill();
  server?.kill();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

test("a phone chat line reaches the desktop and a desktop line reaches the phone", STEP, async () => {
  const page = await openPhone(link);
  await page.locator("#status[data-state=live]").waitFor();
  await page.fill("#message", "hello from the phone");
  await desktopEvent((e) => e.event === "typing" && e.text.startsWith("hello"));
  await page.press("#message", "Enter");
  await desktopEvent((e) => e.event === "chat" && e.lines.includes("mobile:hello from the phone"));
  assert.equal(await page.inputValue("#message"), "");

  const markup = '<img src=x onerror="window.__injected=1">bold?';
  tell("chat " + markup);
  await page.locator("#chat li.mac").filter({ hasText: "bold?" }).waitFor();
  const macLine = await page.locator("#chat li.mac").last().textContent();
  assert.ok(macLine.includes(markup), "the desktop's text is shown as text");
  assert.equal(await page.locator("#chat img").count(), 0);
  assert.equal(await page.evaluate(() => window.__injected), undefined);
  // The phone's own line shows once, not again when the poll brings it back.
  assert.equal(await page.locator("#chat li.mobile").count(), 1);
  await page.close();
});

test("a streamed answer shows complete and in order", STEP, async () => {
  const page = await openPhone(link);
  await page.locator("#status[data-state=live]").waitFor();
  tell("stream 300");
  const { text } = await desktopEvent((e) => e.event === "streamed");
  await page.waitForFunction(
    (expected) => document.getElementById("answer").textContent.trim() === expected.trim() &&
      document.getElementById("streaming").hidden,
    text, { timeout: 15000 });
  await page.close();
});

test("an answer arrives formatted, and nothing in it runs or is fetched", STEP, async () => {
  const page = await openPhone(link);
  const requested = [];
  page.on("request", (request) => requested.push(request.url()));
  await page.locator("#status[data-state=live]").waitFor();
  const answer = [
    "## Mutex",
    "A **mutex** lets one thread in at a time.",
    "",
    "- lock it",
    "- unlock it",
    "",
    "```c",
    "pthread_mutex_lock(&m);",
    "```",
    "",
    "<script>window.__ran = 1</script>",
    '<img src="http://203.0.113.9/a.png" onerror="window.__ran = 2">',
    "![pixel](http://203.0.113.9/pixel.png)",
    "[run](javascript:window.__ran=3) and [docs](https://example.org/mutex)",
  ].join("\n");
  tell("answer " + JSON.stringify(answer));
  await desktopEvent((e) => e.event === "streamed" && e.text === answer);
  await page.waitForFunction(() => document.getElementById("streaming").hidden &&
    document.querySelector("#answer a[href='https://example.org/mutex']"));

  const shown = await page.evaluate(() => {
    const answer = document.getElementById("answer");
    const code = answer.querySelector("pre code");
    const docs = answer.querySelector("a[href='https://example.org/mutex']");
    return {
      heading: answer.querySelector("h2")?.textContent,
      bold: answer.querySelector("strong")?.textContent,
      items: [...answer.querySelectorAll("ul > li")].map((li) => li.textContent),
      code: code?.textContent,
      codeFont: code && getComputedStyle(code).fontFamily,
      scripts: answer.querySelectorAll("script").length,
      images: answer.querySelectorAll("img").length,
      scriptLinks: answer.querySelectorAll("a[href^='javascript']").length,
      docsTarget: docs.target,
      docsRel: docs.rel,
      ran: window.__ran,
      text: answer.textContent,
    };
  });
  assert.equal(shown.heading, "Mutex");
  assert.equal(shown.bold, "mutex");
  assert.deepEqual(shown.items, ["lock it", "unlock it"]);
  assert.equal(shown.code, "pthread_mutex_lock(&m);\n");
  assert.match(shown.codeFont, /mono/i);
  assert.equal(shown.scripts, 0);
  assert.equal(shown.images, 0);
  assert.equal(shown.scriptLinks, 0);
  assert.ok(shown.text.includes("<script>window.__ran = 1</script>"), "raw HTML shows as text");
  assert.equal(shown.docsTarget, "_blank");
  assert.match(shown.docsRel, /noopener/);
  assert.equal(shown.ran, undefined);
  const origin = new URL(link).origin;
  assert.deepEqual(requested.filter((url) => !url.startsWith(origin)), []);
  await page.close();
});

test("commands from the phone reach the desktop", STEP, async () => {
  const page = await openPhone(link);
  await page.locator("#status[data-state=live]").waitFor();
  await page.click("[data-command=toggle_hud]");
  await desktopEvent((e) => e.event === "overlay" && e.visible === false);
  await page.click("[data-command=toggle_click_through]");
  await desktopEvent((e) => e.event === "clickThrough" && e.on === true);
  await page.click("[data-command=trigger_snip]");
  await desktopEvent((e) => e.event === "snip");
  await page.fill("#url", "example.org/docs");
  await page.press("#url", "Enter");
  await desktopEvent((e) => e.event === "url" && e.url === "https://example.org/docs");
  await page.fill("#message", "what is a relay?");
  await page.click("#ask");
  await desktopEvent((e) => e.event === "aiQuery" && e.text === "what is a relay?");
  await page.click("[data-command=clear]");
  await desktopEvent((e) => e.event === "chat" && e.lines.length === 0);
  assert.equal(await page.locator("#chat li").count(), 0);
  await page.close();
});

test("a wrong key opens an empty room and a missing key shows the unpaired state", STEP, async () => {
  // The relay answers a wrong key as it answers a free code: with a room of its own.
  const wrong = link.replace(/#key=.*/, "#key=" + "x".repeat(43));
  const page = await openPhone(wrong);
  await page.locator("#status[data-state=live]").waitFor();
  tell("chat only for the right key");
  const right = await openPhone(link);
  await right.locator("#chat li.mac").filter({ hasText: "only for the right key" }).waitFor();
  await right.close();
  assert.equal(await page.locator("#chat li").count(), 0);
  assert.equal(await page.textContent("#answer"), "");

  await page.goto(link.replace(/#key=.*/, "#"));
  await page.locator("#unpaired-title", { hasText: "Not paired" }).waitFor();
  assert.equal(await page.textContent("#unpaired-title"), "Not paired");
  await page.close();
});
