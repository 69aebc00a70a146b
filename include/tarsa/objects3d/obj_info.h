/// @file
/// Decoding of the device's packed 3D object blocks into linked records.
///
/// The device's 3D measurement algorithms report a list of measured objects,
/// each with feature points and simple geometric objects made of edge nodes.
/// ObjDetectAndMeasure_MemBlockToObjInfoList turns such a block into a list of
/// SKo3D_Object records that the host walks through their pointers and gives
/// back with ObjDetectAndMeasure_DetectedObjInfoList_Release.
///
/// Block layout (little-endian):
///   0  magic 0x11121314
///   4  number of objects (signed 32-bit)
///   8  length of everything after these 12 bytes
///   12 the objects, one after another:
///        8-byte object header (start flag 0x21222324, four unread bytes)
///        600-byte object image (the SKo3D_Object layout below)
///        F feature points of 104 bytes (F: signed 32-bit at offset 584 of the image)
///        G geometric objects (G: SKo3D_Object::SimpleGeoObjCount), each a 16-byte header
///          (value, edge node count E, eight unread bytes) and E edge node values of 4 bytes.
///
/// Every read stays within the length the caller gives. Counts inside the block
/// that do not fit into it are rejected; see each function for how.
///
/// The decoders print their diagnostics as single lines on standard output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tarsa/export.h"

/// One feature point: 104 bytes of point data as the device sends them, then
/// the next feature point of the same object. Peak and valley points use the
/// same layout (see point_blocks.h).
struct SKo3DFeaturePoint {
    unsigned char PointData[104];  ///< the point's 104 bytes as the device sent them
    SKo3DFeaturePoint* pNext;  ///< the next feature point of the object; null at the end
};
static_assert(sizeof(SKo3DFeaturePoint) == 112, "104 bytes of point data and a pointer");

/// One edge node of a simple geometric object, chained both ways.
struct SKoEdgeNode {
    int32_t Value;  ///< the node's value
    SKoEdgeNode* pNext;  ///< the next node; null at the end
    SKoEdgeNode* pPrev;  ///< the previous node; null at the start
};

/// One simple geometric object: the first value of its block header and its
/// chain of edge nodes.
struct SKoSimpleGeoObj {
    int32_t Value;  ///< the first value of the object's block header
    SKoEdgeNode* pEdgeNodeList;  ///< the first edge node; null when there is none
    SKoSimpleGeoObj* pNext;  ///< the next simple object; null at the end
};

/// One measured 3D object. Its first 576 bytes are also the image the block
/// carries for it; the meaning of the copied values is the device algorithm's.
struct SKo3D_Object {
    int32_t Head[4];  ///< the object's header words
    int32_t SimpleGeoObjCount;  ///< number of simple geometric objects in the block
    int32_t Param1[4];  ///< the device algorithm's first parameter group
    int32_t Param2[4];  ///< the second parameter group
    int32_t Param3[8];  ///< the third parameter group
    int32_t Param4[8];  ///< the fourth parameter group
    int32_t Reserved;  ///< not taken from the block, stays 0
    unsigned char ObjectData[456];  ///< the rest of the object's values, as sent
    SKoSimpleGeoObj* pSimpleGeoObjList;  ///< the object's simple geometric objects; null when there are none
    /// In the block image the signed 32-bit value here is the feature point count.
    SKo3DFeaturePoint* pFeaturePointList;
    SKo3D_Object* pNext;  ///< the next object of the list; null at the end
};
static_assert(sizeof(SKo3D_Object) == 600, "the object record is the block's object image");
static_assert(offsetof(SKo3D_Object, SimpleGeoObjCount) == 16, "object image layout");
static_assert(offsetof(SKo3D_Object, Param1) == 20, "object image layout");
static_assert(offsetof(SKo3D_Object, Param2) == 36, "object image layout");
static_assert(offsetof(SKo3D_Object, Param3) == 52, "object image layout");
static_assert(offsetof(SKo3D_Object, Param4) == 84, "object image layout");
static_assert(offsetof(SKo3D_Object, ObjectData) == 120, "object image layout");
static_assert(offsetof(SKo3D_Object, pSimpleGeoObjList) == 576, "object image layout");
static_assert(offsetof(SKo3D_Object, pFeaturePointList) == 584, "object image layout");
static_assert(offsetof(SKo3D_Object, pNext) == 592, "object image layout");

/// Result codes of ObjDetectAndMeasure_GetKo3DObjectInfoFromMem beyond the
/// geometric object list's 1 and 2.
static const int c_nKoObjInfoTruncated = 3;  ///< object image or feature points do not fit into the bytes left
static const int c_nKoObjInfoNoMemory = 4;   ///< a feature point could not be allocated

/// Decodes a whole 3D object block.
/// Returns 0 with *list set (null for a block shorter than 12 bytes or with no
/// objects; when an object after the first fails, the objects before it),
/// 1 for a wrong magic or length field, a null block or a null output (list not
/// written), 2 when the first object fails (*list null).
TARSA_EXTERN_C int ObjDetectAndMeasure_MemBlockToObjInfoList(int length, char* block, SKo3D_Object** list);

/// Decodes one object (header, image, feature points, geometric objects) at
/// *position; advances *position and *remaining past what it consumed.
/// Returns null when the header is short or wrong (nothing consumed), or when
/// the object itself fails.
TARSA_EXTERN_C SKo3D_Object* ObjDetectAndMeasure_GetObjInfoFromMemBLock(int* remaining, char** position);

/// Fills an object from its 600-byte image and the feature points and geometric
/// objects that follow it. Returns 0; 1 or 2 from the geometric object list
/// (remaining and position are then advanced past what was read);
/// c_nKoObjInfoTruncated or c_nKoObjInfoNoMemory (nothing consumed, nothing
/// attached). A null argument gives c_nKoObjInfoTruncated.
TARSA_EXTERN_C int ObjDetectAndMeasure_GetKo3DObjectInfoFromMem(SKo3D_Object* object, int* remaining,
                                                                char** position);

/// Decodes count geometric objects into *list. Returns 0; 1 when the first
/// fails (*list null); 2 when a later one fails (*list holds those before it).
TARSA_EXTERN_C int objDetectAndMeasure_GetKosimpleGeoObjListFromMem(int count, int* remaining, char** position,
                                                                    SKoSimpleGeoObj** list);

/// Decodes one geometric object with its edge nodes. Returns null (nothing
/// consumed, nothing leaked) when its header or nodes do not fit or memory is
/// exhausted.
TARSA_EXTERN_C SKoSimpleGeoObj* ObjDetectAndMeasure_GetKosimpleGeoObjInfoFromMem(int* remaining, char** position);

/// Frees a whole decoded list and sets *list to null; always returns 0. A null
/// list (or null address) is accepted, so releasing twice is harmless.
TARSA_EXTERN_C int ObjDetectAndMeasure_DetectedObjInfoList_Release(SKo3D_Object** list);

/// Zero-filled records (all pointers null), or null when memory is exhausted.
TARSA_EXTERN_C SKo3D_Object* Ko3D_Object_Create(void);
/// A zero-filled feature point (pNext null), or null when memory is exhausted;
/// freed with the list it is chained into.
TARSA_EXTERN_C SKo3DFeaturePoint* Ko3DFeaturePoint_Create(void);
/// A zero-filled simple geometric object, or null when memory is exhausted.
TARSA_EXTERN_C SKoSimpleGeoObj* KoSimpleGeoObj_Create(void);
/// A zero-filled edge node, or null when memory is exhausted.
TARSA_EXTERN_C SKoEdgeNode* KoEdgeNode_Create(void);

/// Frees one object with its feature points and geometric objects (not the
/// next object) and nulls *object.
TARSA_EXTERN_C void Ko3D_Object_Release(SKo3D_Object** object);
/// Frees this one feature point (not its successors) and nulls *point.
TARSA_EXTERN_C void Ko3DFeaturePoint_Release(SKo3DFeaturePoint** point);
/// Frees one geometric object with its edge nodes (not the next geometric
/// object) and nulls *geoObj.
TARSA_EXTERN_C void KoSimpleGeoObj_Release(SKoSimpleGeoObj** geoObj);
/// Frees this one edge node (not its neighbours) and nulls *node.
TARSA_EXTERN_C void KoEdgeNode_Release(SKoEdgeNode** node);
