// The JSON bodies of POST /api/settings and POST /api/preset, as the studio
// answers them (ModeApi), against the host tests' mode, whose settings appear
// and vanish with others.
//
// Invariants: every answer is a JSON object with the documented members; a
// refused preset changes nothing (the saved preset before and after are the
// same text); an accepted one, saved and applied again, is a fixed point,
// also on a fresh session of the same mode; whatever state the settings
// body leaves, its saved preset recreates it on a fresh session.
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTestMode.h"
#include "host/serve/ModeApi.h"
#include "host/session/Preset.h"

namespace {

const host::serve::ModeApi& Api() {
  static const host::serve::ModeApi api("test_mode.so", "grid:4x2@10");
  return api;
}

void CheckAnswer(const host::serve::ApiReply& reply, const std::string& body) {
  const nlohmann::json doc = nlohmann::json::parse(reply.body, nullptr, false);
  FUZZ_CHECK(doc.is_object(), "an answer that is not a JSON object: " + reply.body);
  if (reply.status == 200) {
    FUZZ_CHECK(doc.contains("next_frame") && doc.contains("info"), reply.body);
  } else {
    FUZZ_CHECK(reply.status == 400, "status " + std::to_string(reply.status) + " for " + body + ": " + reply.body);
    FUZZ_CHECK(doc.contains("error") && doc["error"].is_string(), reply.body);
  }
}

// `preset` applied to a new session of the mode saves as `preset` again.
void CheckRecreates(const std::string& preset) {
  host::ModeSession fresh(fuzz::kTestMode, fuzz::TestLayout());
  const host::serve::ApiReply reply = Api().ApplyPreset(fresh, preset, 0);
  FUZZ_CHECK(reply.status == 200, "a saved preset refused: " + preset + ": " + reply.body);
  FUZZ_CHECK(host::SavePreset(fresh) == preset, preset + " recreated as " + host::SavePreset(fresh));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  host::ModeSession session(fuzz::kTestMode, fuzz::TestLayout());
  for (int step = 0; step < 8 && !in.empty(); ++step) {
    const bool preset = in.Byte() & 1;
    const std::string body = in.Text(1024);
    const std::string before = host::SavePreset(session);
    const host::serve::ApiReply reply =
        preset ? Api().ApplyPreset(session, body, 1) : Api().Settings(session, body, 1);
    CheckAnswer(reply, body);
    const std::string after = host::SavePreset(session);
    if (preset && reply.status != 200) {
      FUZZ_CHECK(after == before, "a refused preset changed the mode: " + body + "\nbefore " + before + "after " + after);
    }
    if (preset && reply.status == 200) {
      FUZZ_CHECK(Api().ApplyPreset(session, after, 2).status == 200, "its own preset refused: " + after);
      FUZZ_CHECK(host::SavePreset(session) == after, "a preset applied again is not a fixed point: " + after);
    }
    if (after != before) CheckRecreates(after);
  }
  return 0;
}
