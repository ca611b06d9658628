// The whole drawing layer in one include.
#pragma once

#include "platform/gfx/device_context.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/image.h"
#include "platform/gfx/path.h"
#include "platform/gfx/startup.h"
#include "platform/gfx/text.h"
#include "platform/gfx/types.h"
