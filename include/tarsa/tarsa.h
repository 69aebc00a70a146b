// tarsa: host library of the Tarsa laser-line 3D vision sensor.
//
// The one header a host includes. It declares every host-facing interface,
// record, constant and exported function of the library.
#pragma once

#include "tarsa/export.h"
#include "tarsa/unknown.h"
#include "tarsa/points.h"
#include "tarsa/base.h"
// Subsystem headers are added below as they land (keep one line each).
#include "tarsa/net/tcp_client.h"
#include "tarsa/protocol/command.h"
