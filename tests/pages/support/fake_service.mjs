// A loopback stand-in for the velto service's sign-in: the mode, the start of a browser sign-in,
// the browser's login page (which sends the browser back to the app's deep link), the code
// exchange, the person and a deletion request, and the session's sign-out. It listens on
// 127.0.0.1 at a free port and writes down every request it gets.
import { createServer } from "node:http";

export const CONNECTION = "0f8fad5b-d9cb-469f-a165-70867728950e";
export const USER = { id: "7c9e6679-7425-40de-944b-e07fc1f90ae7", email: "ann@velto.test", name: "Ann Example" };

export async function startFakeService() {
  const requests = [];
  const service = {
    requests,
    // Whether the account of the next sign-in waits for its deletion.
    deletionRequested: false,
    signIns: 0,
  };
  let redirect = "";
  let state = "";
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (d) => (body += d));
    req.on("end", () => {
      const url = new URL(req.url, service.base);
      requests.push({ method: req.method, path: url.pathname, body });
      const json = (status, value) => {
        res.writeHead(status, { "Content-Type": "application/json" });
        res.end(value === undefined ? "" : JSON.stringify(value));
      };
      const route = `${req.method} ${url.pathname}`;
      if (route === "GET /v1/auth/mode")
        return json(200, { authProvider: "oidc", oidc: { issuer: service.base, signIn: "single", defaultConnectionId: CONNECTION } });
      if (route === `POST /v1/auth/oidc/${CONNECTION}/begin`) {
        service.signIns += 1;
        state = `st-${service.signIns}`;
        redirect = JSON.parse(body).redirectUri;
        return json(200, { authorizationUrl: `${service.base}/login?n=${service.signIns}`, state, requestState: `rs-${service.signIns}` });
      }
      if (route === "GET /login") {
        res.writeHead(302, { Location: `${redirect}?code=code-${service.signIns}&state=${state}` });
        return res.end();
      }
      if (route === `POST /v1/auth/oidc/${CONNECTION}/callback`) return json(200, { sessionToken: `token-${service.signIns}` });
      if (route === "GET /v1/me") {
        if (service.deletionRequested) return json(401, { error: "account_deletion_in_progress" });
        return json(200, { user: USER });
      }
      if (route === "GET /v1/deletion-requests/me")
        return json(200, { request: { targetId: USER.id, targetType: "user", accountEmail: USER.email } });
      if (route === "POST /v1/me/sessions/current/sign-out") return json(204);
      return json(404, { error: "not_found" });
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  service.base = `http://127.0.0.1:${server.address().port}`;
  service.close = () => new Promise((resolve) => server.close(resolve));
  return service;
}
