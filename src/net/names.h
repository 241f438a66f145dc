// Bindery names and patterns. Names are stored in upper case, as NetWare did;
// a name that could change what a host path means is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/netware_client.h"
#include "net/result.h"
#include "text/hex_id.h"

namespace net {

// A bindery object or server name (code page 1252): 1 to 47 bytes, no control character or
// NUL, no blank, no path separator, no "..", none of : ; , * ? ".
// what names the kind of name in the error ("user name", "server name").
Outcome CheckName(std::string_view name, std::string_view what);

// NetWare name pattern: '*' any run of bytes, '?' one byte, case-insensitive.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// Cuts a name buffer at its first NUL.
std::string CutAtNul(std::string_view buffer);

// A node address as 12 hexadecimal digits, wire order ("02A1B2C3D4E5").
std::string NodeText(const NodeAddress& node);
std::optional<NodeAddress> ParseNodeText(std::string_view text);

}  // namespace net
