#include "community/community_client.h"

#include "app/unbuilt.h"

namespace rookbook {

CommandOutput sync_data(const Args&, const CommandContext&) { return not_built_yet("sync_data"); }

CommandOutput fetch_server_stats(const Args&, const CommandContext&) { return not_built_yet("fetch_server_stats"); }

}  // namespace rookbook
