/*
 * Both readers share one look-up of the phase and turn its null result into false or "unknown".
 */
#include "agent/status_record.hpp"

namespace quarn::agent {

namespace {

// The result points into `record`, so use it only while that record lives unchanged.
const std::string* phase_of(const Json& record) {
  if (!record.is_object()) return nullptr;
  const auto phase = record.find("phase");
  if (phase == record.end() || !phase->is_string()) return nullptr;
  return &phase->get_ref<const std::string&>();
}

}  // namespace

bool is_paused(const Json& record) {
  const std::string* phase = phase_of(record);
  return phase != nullptr && *phase == "paused";
}

std::string phase_text(const Json& record) {
  const std::string* phase = phase_of(record);
  return phase != nullptr ? *phase : std::string("unknown");
}

}  // namespace quarn::agent
