/*
 * Keeps the hosting service's context in one atomic pointer, read and replaced from any thread.
 */
#include "download/DownloadServiceContext.h"

namespace {
std::atomic<TDownloadServiceContext*> gContext{nullptr};
}  // namespace

TDownloadServiceContext* DownloadServiceContext() { return gContext.load(); }
void SetDownloadServiceContext(TDownloadServiceContext* context) { gContext.store(context); }
