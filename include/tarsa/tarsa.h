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
#include "tarsa/detect/line_records.h"
#include "tarsa/detect/data_parse_utils.h"
#include "tarsa/detect/shape_results.h"
#include "tarsa/detect/circle_result.h"
#include "tarsa/detect/workpiece_slot_result.h"
#include "tarsa/detect/produce_results.h"
#include "tarsa/results/roi_rect.h"
#include "tarsa/results/detect_type.h"
#include "tarsa/results/detect_result.h"
#include "tarsa/results/pool.h"
#include "tarsa/results/result_data_mem_block.h"
#include "tarsa/results/laser_param.h"
#include "tarsa/results/data_block.h"
#include "tarsa/results/laser_block.h"
#include "tarsa/results/laser_result.h"
#include "tarsa/results/detect_factory.h"
#include "tarsa/results/rebar.h"
#include "tarsa/device/device_types.h"
#include "tarsa/device/device_callbacks.h"
#include "tarsa/device/device.h"
#include "tarsa/device/tarsa_device.h"
#include "tarsa/net/network_utils.h"
#include "tarsa/objects3d/obj_info.h"
#include "tarsa/objects3d/point_blocks.h"
#include "tarsa/net/udp_transfer.h"
#include "tarsa/discovery/device_enumerator.h"
