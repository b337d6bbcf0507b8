// All records of the shell's application context.
#pragma once

#include "kabuk/types/app_context.h"
#include "kabuk/types/assets.h"
#include "kabuk/types/command_authority.h"
#include "kabuk/types/ordered_map.h"
#include "kabuk/types/shell_config.h"
