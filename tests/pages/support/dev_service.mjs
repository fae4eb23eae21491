// The development service (dev_service/dev_service.h), started for a test on 127.0.0.1 at a free
// port: the sign-in road with its browser page, the person, consent, settings and speech. The test
// reads the requests it got and marks the account as waiting for its deletion.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

export const CONNECTION = "0f8fad5b-d9cb-469f-a165-70867728950e";
export const USER = { id: "7c9e6679-7425-40de-944b-e07fc1f90ae7", email: "ann@velto.test", name: "Ann Example" };

function program() {
  const path = process.env.VELTO_DEV_SERVICE;
  if (!path) throw new Error("VELTO_DEV_SERVICE names the development service program (ctest sets it)");
  return path;
}

export async function startDevService(args = []) {
  const child = spawn(program(), ["--port", "0", ...args], { stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const base = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the development service printed no address; stderr:\n" + stderr)), 30000);
    createInterface({ input: child.stdout }).on("line", (line) => {
      const m = line.match(/^velto development service: (http:\/\/127\.0\.0\.1:\d+)\//);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.on("exit", (code) => reject(new Error(`the development service ended (${code}):\n${stderr}`)));
  });
  const post = async (path, body) => {
    const r = await fetch(base + path, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
    if (r.status !== 200) throw new Error(`${path}: ${r.status} ${await r.text()}`);
  };
  return {
    base,
    // Every request it got: [{method, path, target, body}].
    requests: async () => (await fetch(base + "/dev/requests")).json(),
    // Whether the account waits for its deletion from now on.
    requestDeletion: (requested) => post("/dev/account", { deletionRequested: requested }),
    close: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.on("exit", resolve);
        child.kill("SIGTERM");
      }),
  };
}
