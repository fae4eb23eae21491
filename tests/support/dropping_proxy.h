#pragma once
// A loopback proxy in front of a service that passes every request and its answer on, except for
// the requests it is told to cut: those reach the service, which acts on them, and then the
// connection is closed before the answer's body arrives (an answer lost on the way back).
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace velto::test {

class DroppingProxy {
public:
    // In front of the plain HTTP service on 127.0.0.1:target_port.
    explicit DroppingProxy(int target_port);
    ~DroppingProxy();
    DroppingProxy(const DroppingProxy&) = delete;
    DroppingProxy& operator=(const DroppingProxy&) = delete;

    // "http://127.0.0.1:PORT".
    std::string base_url() const;
    // The next `times` answers to METHOD PATH (exact path) are cut after the service acted.
    void cut_answers_to(std::string method, std::string path, int times = 1);
    // Answers cut so far.
    int cut() const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    int target_port_ = 0;
    mutable std::mutex mu_;
    std::string method_;
    std::string path_;
    int to_cut_ = 0;
    int cut_ = 0;
};

}  // namespace velto::test
