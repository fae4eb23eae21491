#include "app/config_tables.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/panic.h"

namespace velto::app::config_tables {

Context build_context() {
    Context c;
    c.identifier = "com.velto.windows";
    c.product_name = "velto";
    c.version = VELTO_VERSION;
    c.deep_link_schemes = {"com.velto.dictation"};
    c.plugins["crash-reports"] = {{"dsn", VELTO_CRASH_REPORTS_DSN}, {"environment", ""}};
    return c;
}

namespace {
struct Job {
    const std::function<Context()>* build;
    std::optional<Context> result;
    bool panicked = false;
};

void* run_job(void* p) {
    auto* job = static_cast<Job*>(p);
    try {
        job->result = (*job->build)();
    } catch (...) {
        job->panicked = true;
    }
    return nullptr;
}
}  // namespace

Context build_on_big_stack(const std::function<Context()>& build) {
    Job job{&build, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackSize);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, run_job, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) core::panic("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    if (job.panicked || !job.result) {
        std::fputs("the generated context panicked during creation\n", stderr);
        std::fflush(nullptr);
        std::_Exit(101);
    }
    return std::move(*job.result);
}

}  // namespace velto::app::config_tables
