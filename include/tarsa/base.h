/// @file
/// The base runtime layer: logging, threads, events, the alarm clock, memory
/// blocks and their pool, surfaces and their pool, image utilities, file names,
/// global settings, GUIDs and the memory file. It is a library of its own
/// (libtarsabase) because in a host it may be the host's own.
#pragma once

#include "tarsa/base/alarm_clock.h"
#include "tarsa/base/device_notify.h"
#include "tarsa/base/image_utils.h"
#include "tarsa/base/kernel.h"
#include "tarsa/base/log.h"
#include "tarsa/base/mem_block.h"
#include "tarsa/base/mem_file.h"
#include "tarsa/base/surface.h"
#include "tarsa/base/utils.h"
