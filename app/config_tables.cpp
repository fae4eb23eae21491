/*
 * Fills the application configuration from build-time values and can run such a builder on a
 * pthread with a larger stack, handing the result back through a Job on the waiting caller's
 * stack.
 */
#include "app/config_tables.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/base/panic.h"

namespace velto::app {

AppContext build_app_context() {
    AppContext c;
    c.identifier = "com.velto.windows";
    c.product_name = "velto";
    c.version = VELTO_VERSION;
    c.deep_link_schemes = {"com.velto.dictation"};
    c.plugins["crash-reports"] = {{"dsn", VELTO_CRASH_REPORTS_DSN}, {"environment", ""}};
    return c;
}

namespace {
struct Job {
    const std::function<AppContext()>* build;
    std::optional<AppContext> result;
    bool panicked = false;
};

void* run_job(void* p) {
    auto* job = static_cast<Job*>(p);
    // An exception that left a pthread's start function would end the process through
    // std::terminate, so it is kept as a flag that the caller reads after the join.
    try {
        job->result = (*job->build)();
    } catch (...) {
        job->panicked = true;
    }
    return nullptr;
}
}  // namespace

AppContext build_on_big_stack(const std::function<AppContext()>& build) {
    Job job{&build, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kBigStackSize);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, run_job, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) core::base::panic("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    if (job.panicked || !job.result) {
        std::fputs("the generated context panicked during creation\n", stderr);
        // _Exit runs no destructors or exit handlers and need not flush, so open streams are
        // written out first.
        std::fflush(nullptr);
        std::_Exit(101);
    }
    return std::move(*job.result);
}

}  // namespace velto::app
