/*
 * Gives each Object its instance id from one process-wide atomic counter.
 */
#include "host/core/object.h"

#include <atomic>

namespace host {

namespace {
std::atomic<int> g_nextInstanceId{1};
}

Object::Object(std::string name) : name_(std::move(name)), instanceId_(g_nextInstanceId.fetch_add(1)) {}

}  // namespace host
