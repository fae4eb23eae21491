// Every wait of the page suites has a limit and says where it stood when it ran out: what it waited
// for and the line of the test that asked (the stack of the call, taken when the wait began). The
// browser's own waits have playwright's limit (30 s); what has none of its own gets one here, for
// every suite that imports the support: the page's evaluations (a page that never answers would
// hold its test for good) and this process's own requests (velto's dev shell, the development
// service and the test's own servers). A request or evaluation that gives its own signal keeps it.

export const EVALUATION_SECONDS = 60;
export const REQUEST_SECONDS = 60;

// What `promise` gives, or a failure once `seconds` have passed that names `what` and the caller.
export function within(what, promise, seconds = 30) {
  const stood = new Error(`${what} did not finish within ${seconds} s`);
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(stood), seconds * 1000);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

// A short form of a page function or expression for the failure's text.
function shown(code) {
  const text = String(code).replace(/\s+/g, " ");
  return text.length > 100 ? text.slice(0, 100) + "…" : text;
}

const unlimitedFetch = globalThis.fetch;
if (!unlimitedFetch.limited) {
  const limitedFetch = (input, init = {}) => {
    if (init.signal) return unlimitedFetch(input, init);
    // The address without its query, which may carry a token.
    const url = new URL(input instanceof Request ? input.url : String(input));
    const what = `${init.method || "GET"} ${url.origin}${url.pathname}`;
    const stood = new Error(`${what} had no answer within ${REQUEST_SECONDS} s`);
    return unlimitedFetch(input, { ...init, signal: AbortSignal.timeout(REQUEST_SECONDS * 1000) }).catch((e) => {
      if (e?.name !== "TimeoutError") throw e;
      throw stood;
    });
  };
  limitedFetch.limited = true;
  globalThis.fetch = limitedFetch;
}

// Gives a frame's evaluations (a page's are its main frame's) the limit; once per process, on the
// class every frame shares.
export function limitEvaluations(page) {
  const frame = Object.getPrototypeOf(page.mainFrame());
  if (frame.veltoLimited) return;
  frame.veltoLimited = true;
  for (const name of ["evaluate", "evaluateHandle", "$eval", "$$eval"]) {
    const unlimited = frame[name];
    if (typeof unlimited !== "function") continue;
    frame[name] = function (code, ...rest) {
      return within(`${name}(${shown(code)})`, unlimited.call(this, code, ...rest), EVALUATION_SECONDS);
    };
  }
}
