// Calls the platform layer, as every layer above it does: passes the rule.
#include "platform/xml/markup.h"
#include <string>
