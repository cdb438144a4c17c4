/*
 * Hands a builder to a worker thread through a ContextJob on the caller's stack. The worker stores
 * its result there and the caller reads it only after pthread_join, which keeps the job alive long
 * enough and makes a lock unnecessary.
 */
#include "app/context_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/fatal.hpp"

namespace quendal::app {
namespace {

struct ContextJob {
  const ContextBuilder* build;
  std::shared_ptr<const CompiledContext> context;
};

void* run_job(void* data) {
  pthread_setname_np(pthread_self(), kContextThreadName);
  auto* job = static_cast<ContextJob*>(data);
  try {
    auto built = (*job->build)();
    // A returned failure leaves the context null, just as an exception does; its text is not
    // passed on.
    if (built) job->context = std::move(*built);
  } catch (...) {
    job->context = nullptr;  // an abnormal end, reported by the joining thread
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<const CompiledContext> build_context_on_thread(const ContextBuilder& build) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  ContextJob job{&build, nullptr};
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, run_job, &job);
  pthread_attr_destroy(&attributes);
  // pthread_create returns its error number instead of setting errno.
  if (created != 0) base::fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fputs(kContextFailedLine, stderr);
    std::fflush(stderr);
    std::exit(101);
  }
  return job.context;
}

}  // namespace quendal::app
