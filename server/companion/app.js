// Merrow phone companion: talks to the relay as the sender "mobile".
// Everything received is shown as text (textContent / text nodes), never as markup; the
// answer alone is Markdown, rendered by markdown-it with raw HTML and images off.
"use strict";

(() => {
  // After the first (which answers at once, so the page knows it is live) each poll
  // waits at the relay until a record arrives or the wait is up, so an answer streams
  // to the phone piece by piece; after a failure the next poll waits a moment.
  const POLL_WAIT_S = 25;
  const RETRY_INTERVAL_MS = 1200;
  const TYPING_INTERVAL_MS = 400;

  const $ = (id) => document.getElementById(id);
  const query = new URLSearchParams(location.search);
  const fragment = new URLSearchParams(location.hash.slice(1));
  const room = (query.get("room") || "").trim();
  const key = (fragment.get("key") || "").trim();
  // Relative to the page, so a page served under a path prefix finds its own relay.
  const endpoint = (path) => new URL(path, location.href).toString();

  let lastId = 0;
  let pollWait = 0;
  let pollTimer = null;
  let paired = true;
  const ownIds = new Set();      // ids of lines this page sent, already shown
  const unconfirmed = [];        // lines shown but not yet given an id

  // --- view -------------------------------------------------------------------------

  function setStatus(state, text) {
    $("status").dataset.state = state;
    $("status-text").textContent = text;
  }

  function showUnpaired(title, detail) {
    paired = false;
    clearTimeout(pollTimer);
    $("paired").hidden = true;
    $("unpaired").hidden = false;
    $("unpaired-title").textContent = title;
    $("unpaired-detail").textContent = detail;
    setStatus("unpaired", title);
  }

  function addChatLine(sender, text, pending) {
    const item = document.createElement("li");
    item.className = sender === "mobile" ? "mobile" : "mac";
    const who = document.createElement("span");
    who.className = "who";
    who.textContent = sender === "mobile" ? "PHONE" : "DESKTOP";
    item.append(who, document.createTextNode(text));
    if (pending) item.classList.add("pending");
    const list = $("chat");
    list.append(item);
    list.scrollTop = list.scrollHeight;
    return item;
  }

  function clearLocal() {
    $("chat").replaceChildren();
    setAnswer("");
    $("question").hidden = true;
    $("streaming").hidden = true;
  }

  // --- the answer as formatted Markdown ----------------------------------------------
  // Raw HTML stays text, markdown-it's link check drops javascript: and the like, and
  // with images off an answer makes the page fetch nothing. Links open outside the page.
  const markdown = window.markdownit({ html: false, linkify: false }).disable("image");
  const renderToken = (tokens, index, options, env, self) =>
    self.renderToken(tokens, index, options);
  markdown.renderer.rules.link_open = (tokens, index, options, env, self) => {
    tokens[index].attrSet("target", "_blank");
    tokens[index].attrSet("rel", "noopener noreferrer");
    return renderToken(tokens, index, options, env, self);
  };
  let answerText = "";
  let answerFrame = 0;

  // At most one render per animation frame however fast the pieces arrive.
  function setAnswer(text) {
    answerText = text;
    if (!answerFrame) answerFrame = requestAnimationFrame(renderAnswer);
  }

  function renderAnswer() {
    answerFrame = 0;
    $("answer").innerHTML = answerText ? markdown.render(answerText) : "";
  }

  // --- receiving ----------------------------------------------------------------------

  function apply(record) {
    const payload = record.payload && typeof record.payload === "object" ? record.payload : {};
    const text = typeof record.text === "string" ? record.text : "";
    if (record.sender === "mac") {
      switch (record.type) {
        case "stream_start":
          setAnswer("");
          $("streaming").hidden = false;
          break;
        case "stream_chunk":
          setAnswer(answerText + (typeof payload.chunk === "string" ? payload.chunk : text));
          break;
        case "stream_end":
          $("streaming").hidden = true;
          break;
        case "live_chat":
          addChatLine("mac", text, false);
          break;
      }
    } else if (record.sender === "mobile" && record.type === "live_chat" && text) {
      if (ownIds.has(record.id)) return;
      const waiting = unconfirmed.findIndex((line) => line.text === text);
      if (waiting >= 0) {
        unconfirmed[waiting].item.classList.remove("pending");
        unconfirmed.splice(waiting, 1);
        ownIds.add(record.id);
        return;
      }
      addChatLine("mobile", text, false); // sent earlier, from this page or another
    }
  }

  async function poll() {
    let next = RETRY_INTERVAL_MS;
    try {
      const response = await fetch(
        endpoint("v1/remote/poll?room=" + encodeURIComponent(room) + "&after_id=" + lastId +
          "&wait=" + pollWait),
        { headers: { "X-Room-Key": key }, cache: "no-store" });
      if (response.status === 401 || response.status === 403) {
        showUnpaired("Wrong pairing key",
          "This link does not open room " + room + ". Copy a fresh link from the desktop.");
        return;
      }
      if (response.ok) {
        const body = await response.json();
        const messages = Array.isArray(body.messages) ? body.messages : [];
        for (const record of messages) {
          if (Number.isInteger(record.id) && record.id > lastId) lastId = record.id;
          apply(record);
        }
        next = 0;
        pollWait = POLL_WAIT_S;
        setStatus("live", "Live");
      } else {
        setStatus("offline", response.status === 429 ? "Busy, retrying" : "Relay error, retrying");
      }
    } catch (error) {
      setStatus("offline", "Offline, retrying");
    }
    if (paired) pollTimer = setTimeout(poll, next);
  }

  // --- sending: in order, one at a time -----------------------------------------------

  let sendChain = Promise.resolve();

  function post(type, text) {
    const body = JSON.stringify({
      room_code: room, sender: "mobile", type, text, payload: { type, text },
    });
    const attempt = async (triesLeft) => {
      const response = await fetch(endpoint("v1/remote/send"), {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Room-Key": key },
        body,
      });
      // Busy, or the relay's database restarting: the same line again shortly.
      if ((response.status === 429 || response.status === 503) && triesLeft > 0) {
        const wait = Math.min(30, Number(response.headers.get("Retry-After")) || 1);
        await new Promise((resolve) => setTimeout(resolve, wait * 1000));
        return attempt(triesLeft - 1);
      }
      if (response.status === 401 || response.status === 403) {
        showUnpaired("Wrong pairing key",
          "This link does not open room " + room + ". Copy a fresh link from the desktop.");
        return null;
      }
      return response.ok ? response.json() : null;
    };
    const sent = sendChain.then(() => attempt(5)).catch(() => null);
    sendChain = sent;
    return sent;
  }

  function sendChatLine(text) {
    const item = addChatLine("mobile", text, true);
    const line = { text, item };
    unconfirmed.push(line);
    post("live_chat", text).then((answer) => {
      const index = unconfirmed.indexOf(line);
      if (index < 0) return; // a poll confirmed it first
      unconfirmed.splice(index, 1);
      if (answer && Number.isInteger(answer.id)) {
        ownIds.add(answer.id);
        item.classList.remove("pending");
      }
    });
  }

  // live_typing: at most one update per interval, and always the latest text.
  let typingTimer = null;
  let typingSent = "";
  function typingChanged() {
    if (typingTimer) return;
    typingTimer = setTimeout(() => {
      typingTimer = null;
      const now = $("message").value;
      if (now !== typingSent) {
        typingSent = now;
        post("live_typing", now);
      }
    }, TYPING_INTERVAL_MS);
  }
  function typingDone() {
    clearTimeout(typingTimer);
    typingTimer = null;
    typingSent = "";
  }

  // --- wiring -------------------------------------------------------------------------

  function start() {
    $("room-code").textContent = room || "—";
    if (!room || !key) {
      showUnpaired("Not paired",
        "Open the pairing link from the desktop: the room chip in the HUD copies it.");
      return;
    }
    $("paired").hidden = false;

    $("composer").addEventListener("submit", (event) => {
      event.preventDefault();
      const text = $("message").value.trim();
      if (!text) return;
      $("message").value = "";
      typingDone();
      sendChatLine(text);
    });
    $("ask").addEventListener("click", () => {
      const text = $("message").value.trim();
      if (!text) return;
      $("message").value = "";
      typingDone();
      $("question").textContent = text;
      $("question").hidden = false;
      post("ai_query", text);
    });
    $("message").addEventListener("input", typingChanged);
    for (const button of document.querySelectorAll("[data-command]")) {
      button.addEventListener("click", () => {
        const command = button.dataset.command;
        if (command === "clear") clearLocal();
        post(command, "");
      });
    }
    $("open-url").addEventListener("submit", (event) => {
      event.preventDefault();
      const address = $("url").value.trim();
      if (!address) return;
      $("url").value = "";
      post("open_url", address);
    });
    poll();
  }

  // A new link pasted over this one (same page, new fragment) starts over with its key.
  window.addEventListener("hashchange", () => location.reload());
  start();
})();
