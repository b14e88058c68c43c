#pragma once
// How the stand-in client's event streams behave, and the one event they carry
// on their own: a change of the gameflow phase.

#include <optional>
#include <string>

namespace standin {

// How every stream behaves, besides answering subscriptions.
enum class StreamMode {
  kNormal,
  kFlood,           // the same "EndOfGame" event, as fast as the reader takes it
  kFloodChanging,   // "EndOfGame" and "WaitingForStats" in turn, each a change
  kDropAfterUpgrade,
  kPingFlood,       // pings, as fast as the reader takes them
  kEmptyFragments,  // a text message begun and never ended: empty fragments without end
  kBinary,          // the "EndOfGame" event in a binary frame
};

// The mode named "normal", "flood", "flood-changing", "drop-after-upgrade",
// "ping-flood", "empty-fragments" or "binary", or nothing.
std::optional<StreamMode> stream_mode(const std::string& name);

// The event the client publishes when the gameflow phase becomes `phase`.
inline constexpr const char* kPhaseEventName = "OnJsonApiEvent_lol-gameflow_v1_gameflow-phase";
std::string phase_event(const std::string& phase);

}  // namespace standin
