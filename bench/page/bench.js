// The in-page benchmarks, run as the body of an async function in the client's local starter
// page (target "quendal") or in the reference's page (target "reference"). bench.py appends the
// call that picks the target and the suite. Times come from performance.now() in the page, so
// how the script was started does not count.

const MiB = 1024 * 1024;

function bridge() {
  return window.__BRIDGE__.core;
}

// The same work per target: a small call with a JSON argument and a short text answer.
function smallCall(target) {
  if (target === "quendal") return () => bridge().invoke("greet", { name: "Ada" });
  return () =>
    fetch("ref://localhost/const", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ name: "Ada" }),
    }).then((r) => r.text());
}

// A call made by hand in the shape of an ipc call: a POST of `url` with the four request headers
// of a call (`key` as its invoke key) and a JSON argument, whose answer's two ipc headers are
// read and whose JSON body is parsed.
function callShapedLikeIpc(url, key) {
  let id = 1;
  return () =>
    fetch(url, {
      method: "POST",
      headers: {
        "Content-Type": "application/json",
        "Bridge-Callback": String(id++),
        "Bridge-Error": String(id++),
        "Bridge-Invoke-Key": key,
      },
      body: JSON.stringify({ name: "Ada" }),
    }).then((r) => {
      r.headers.get("Bridge-Response");
      r.headers.get("Content-Type");
      return r.json();
    });
}

// The reference's stand-in for the shape of an ipc call: a fetch across origins (its second
// scheme) with the four request headers of a call, answered with JSON and the four headers of
// an ipc answer, two of which the page reads. The client's figure is its invoke again, so the
// ratio reads as "the bridge against the engine's cost of the protocol itself".
function shapedCall(target) {
  if (target === "quendal") return smallCall(target);
  return callShapedLikeIpc("refx://localhost/json", "k9Xq2mN8pL4vR7tY1wZ5cB3dF6gH0jK2");
}

function echo(target) {
  if (target === "quendal") return (payload) => bridge().invoke("plugin:test|echo", payload);
  return (payload) => {
    const raw = payload instanceof Uint8Array;
    return fetch("ref://localhost/echo", {
      method: "POST",
      headers: { "Content-Type": raw ? "application/octet-stream" : "application/json" },
      body: raw ? payload : JSON.stringify(payload),
    }).then((r) => (raw ? r.arrayBuffer() : r.json()));
  };
}

// A page's first paint makes the software rasteriser compile its shaders: about a second of CPU
// after load for the client's starter page (logos, shadows, filters), next to nothing for the
// reference's blank page. Every suite starts once the page has painted and that work is over,
// so that it is not counted against the calls.
async function settle() {
  await document.fonts.ready;
  // (a frame that never comes, in a window that is not shown, is waited for 200 ms at most)
  for (let i = 0; i < 3; i++) {
    await new Promise((resolve) => {
      requestAnimationFrame(resolve);
      setTimeout(resolve, 200);
    });
  }
  await new Promise((resolve) => setTimeout(resolve, 2500));
}

async function perSecond(count, action) {
  const start = performance.now();
  for (let i = 0; i < count; i++) await action(i);
  return (count * 1000) / (performance.now() - start);
}

async function concurrentPerSecond(count, action) {
  const start = performance.now();
  await Promise.all(Array.from({ length: count }, (_, i) => action(i)));
  return (count * 1000) / (performance.now() - start);
}

// Megabytes (10^6 bytes) of payload per second, payload counted once per round trip.
async function megabytesPerSecond(bytes, repeats, action) {
  const start = performance.now();
  for (let i = 0; i < repeats; i++) await action();
  return (bytes * repeats) / 1e3 / (performance.now() - start);
}

function bytesOfSize(size) {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i++) bytes[i] = i % 251;
  return bytes;
}

function jsonOfSize(size) {
  const frame = JSON.stringify({ pad: "" }).length;
  return { pad: "x".repeat(size - frame) };
}

async function checked(promise, check, what) {
  const value = await promise;
  if (!check(value)) throw new Error(what + ": wrong answer");
  return value;
}

// Calls per second of `call` after a warm-up: one after another, and the median of three
// batches of 1,000 at once.
async function callRates(call) {
  for (let i = 0; i < 200; i++) await call();
  const sequential = await perSecond(3000, call);
  const concurrent = [];
  for (let i = 0; i < 3; i++) concurrent.push(await concurrentPerSecond(1000, call));
  concurrent.sort((a, b) => a - b);
  return { sequential, concurrent: concurrent[1] };
}

// The reference's trivial fetch (a constant answer of its own scheme, same origin) and its call
// shaped like an ipc call, for the bisection of the web view's configuration: the reference runs
// this with one of the client's pieces at a time. The client runs it with its invoke in both
// places, so that its row reads against the same figures.
async function bisectSuite(target) {
  await settle();
  const trivial =
    target === "quendal"
      ? smallCall(target)
      : () => fetch("ref://localhost/const").then((r) => r.text());
  const rates = async (call) => {
    for (let i = 0; i < 200; i++) await call();
    const sequential = await perSecond(2000, call);
    const concurrent = [];
    for (let i = 0; i < 3; i++) concurrent.push(await concurrentPerSecond(1000, call));
    concurrent.sort((a, b) => a - b);
    return { sequential, concurrent: concurrent[1] };
  };
  const plain = await rates(trivial);
  const shaped = await rates(shapedCall(target));
  return {
    trivial_fetch_sequential_per_s: plain.sequential,
    trivial_fetch_concurrent_1000_per_s: plain.concurrent,
    shaped_sequential_per_s: shaped.sequential,
    shaped_concurrent_1000_per_s: shaped.concurrent,
  };
}

// The bridge's page script against the same call made by hand: in the client's page, invoke and
// a fetch of the ipc scheme with the call's headers and its key (read from the bridge's first
// request), in turns; in the reference's page, its call shaped like an ipc call in both places.
// The pair within the client's page is the page script's share of a call; the hand-made call
// against the reference's is the rest of the client's path (its scheme handler) against the
// engine's own.
async function splitSuite(target) {
  await settle();
  let byHand = shapedCall(target);
  if (target === "quendal") {
    const realFetch = window.fetch;
    let key = null;
    window.fetch = (url, init) => {
      key = init.headers["Bridge-Invoke-Key"];
      return realFetch(url, init);
    };
    try {
      await bridge().invoke("greet", { name: "Ada" });
    } finally {
      window.fetch = realFetch;
    }
    byHand = callShapedLikeIpc("ipc://localhost/greet", key);
  }
  const invoke = target === "quendal" ? smallCall(target) : byHand;
  const figures = { invoke_seq: [], hand_seq: [], invoke_conc: [], hand_conc: [] };
  for (let i = 0; i < 200; i++) {
    await invoke();
    await byHand();
  }
  // Every other round the hand-made call goes first, so that neither is always the one that
  // follows the other's garbage.
  for (let round = 0; round < 6; round++) {
    const order = round % 2 === 0 ? [["invoke", invoke], ["hand", byHand]] : [["hand", byHand], ["invoke", invoke]];
    for (const [name, call] of order) figures[name + "_seq"].push(await perSecond(1500, call));
    for (const [name, call] of order) figures[name + "_conc"].push(await concurrentPerSecond(1000, call));
  }
  const median = (values) => {
    values.sort((a, b) => a - b);
    return (values[(values.length - 1) >> 1] + values[values.length >> 1]) / 2;
  };
  return {
    invoke_sequential_per_s: median(figures.invoke_seq),
    invoke_concurrent_1000_per_s: median(figures.invoke_conc),
    call_by_hand_sequential_per_s: median(figures.hand_seq),
    call_by_hand_concurrent_1000_per_s: median(figures.hand_conc),
  };
}

async function invokeSuite(target) {
  await settle();
  const calls = await callRates(smallCall(target));
  const shaped = await callRates(shapedCall(target));

  const send = echo(target);
  const raw = bytesOfSize(64 * MiB);
  await checked(send(raw), (v) => new Uint8Array(v).length === raw.length, "64 MiB echo");
  const rawRate = await megabytesPerSecond(raw.length, 3, () =>
    checked(send(raw), (v) => v.byteLength === raw.length, "64 MiB echo"));
  const json = jsonOfSize(4 * MiB);
  const jsonRate = await megabytesPerSecond(4 * MiB, 5, () =>
    checked(send(json), (v) => v.pad.length === json.pad.length, "4 MiB JSON echo"));

  const assets = {};
  // The reference serves the same files' bytes with the same two headers.
  const paths = { main_js: "/main.js", index_html: "/index.html" };
  const origin = target === "quendal" ? "quendal://localhost" : "ref://localhost";
  for (const [name, path] of Object.entries(paths)) {
    const get = () => fetch(origin + path).then((r) => r.arrayBuffer());
    for (let i = 0; i < 100; i++) await get();
    assets[name] = await perSecond(2000, get);
  }

  return {
    invoke_sequential_per_s: calls.sequential,
    invoke_concurrent_1000_per_s: calls.concurrent,
    invoke_shaped_sequential_per_s: shaped.sequential,
    invoke_shaped_concurrent_1000_per_s: shaped.concurrent,
    echo_raw_64MiB_MBps: rawRate,
    echo_json_4MiB_MBps: jsonRate,
    asset_main_js_per_s: assets.main_js,
    asset_index_html_per_s: assets.index_html,
  };
}

async function channelSuite() {
  await settle();
  const core = bridge();
  const deliver = async (args, count, check) => {
    const channel = new core.Channel();
    let seen = 0;
    let inOrder = true;
    const done = new Promise((resolve) => {
      channel.onmessage = (message) => {
        if (!check(message, seen)) inOrder = false;
        seen += 1;
        if (seen === count) resolve();
      };
    });
    const start = performance.now();
    await core.invoke("plugin:test|channel_send", Object.assign({ channel }, args));
    await done;
    const elapsed = performance.now() - start;
    if (!inOrder) throw new Error("channel messages out of order");
    return (count * 1000) / elapsed;
  };
  const small = Array.from({ length: 20000 }, (_, i) => i);
  await deliver({ messages: small.slice(0, 1000) }, 1000, (m, i) => m === i);
  const smallRate = await deliver({ messages: small }, small.length, (m, i) => m === i);
  const parkedCount = 32;
  const parkedRate = await deliver({ raw_sizes: Array(parkedCount).fill(MiB) }, parkedCount,
    (m) => m.byteLength === MiB);
  return { channel_small_per_s: smallRate, channel_parked_1MiB_per_s: parkedRate };
}

// Run in a page whose policy refuses the ipc scheme, so that calls go over script messages
// and answers come back as evaluated scripts.
async function fallbackSuite() {
  await settle();
  const core = bridge();
  await core.invoke("greet", { name: "Ada" }); // the refused fetch moves the bridge to the fallback
  const fallbackRate = await megabytesPerSecond(MiB, 10, () =>
    checked(core.invoke("plugin:test|json_of_size", { size: MiB }), (v) => v.pad.length === MiB - 10, "1 MiB fallback"));

  // The page-side half of the choice: a 1 MiB object as a JSON.parse string literal versus
  // the same object written inline as a script literal.
  const text = JSON.stringify(jsonOfSize(MiB));
  const parseScript = "JSON.parse(" + JSON.stringify(text) + ")";
  const inlineScript = "(" + text + ")";
  const time = (script) => {
    const start = performance.now();
    for (let i = 0; i < 20; i++) (0, eval)(script);
    return (performance.now() - start) / 20;
  };
  time(parseScript);
  time(inlineScript);
  return {
    fallback_json_1MiB_MBps: fallbackRate,
    eval_json_parse_1MiB_ms: time(parseScript),
    eval_inline_1MiB_ms: time(inlineScript),
  };
}
