#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rookbook {

// The human-readable label of a queue: "Ranked Solo/Duo" for 420, "Practice
// Tool" for an unlisted queue in PRACTICETOOL, else "MODE (queue)".
std::string queue_label(std::int32_t queue, std::string_view game_mode);

}  // namespace rookbook
