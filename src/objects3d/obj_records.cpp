// Create and release functions of the 3D object records.
#include "objects3d/record_memory.h"
#include "tarsa/objects3d/obj_info.h"

using objects3d::AllocRecord;
using objects3d::FreeRecords;

// Gives null when no record can be allocated, which the decoders test for. A record must go back
// through its matching release function, since that ends in FreeRecords.
TARSA_EXTERN_C SKo3D_Object* Ko3D_Object_Create(void)
{
    return AllocRecord<SKo3D_Object>();
}

TARSA_EXTERN_C SKo3DFeaturePoint* Ko3DFeaturePoint_Create(void)
{
    return AllocRecord<SKo3DFeaturePoint>();
}

TARSA_EXTERN_C SKoSimpleGeoObj* KoSimpleGeoObj_Create(void)
{
    return AllocRecord<SKoSimpleGeoObj>();
}

TARSA_EXTERN_C SKoEdgeNode* KoEdgeNode_Create(void)
{
    return AllocRecord<SKoEdgeNode>();
}

TARSA_EXTERN_C void KoEdgeNode_Release(SKoEdgeNode** node)
{
    if (node != nullptr && *node != nullptr) {
        FreeRecords(*node);
        *node = nullptr;
    }
}

// Meant for points created singly by Ko3DFeaturePoint_Create. The points of a peak/valley result
// are elements of one array and must not be released through here.
TARSA_EXTERN_C void Ko3DFeaturePoint_Release(SKo3DFeaturePoint** point)
{
    if (point != nullptr && *point != nullptr) {
        FreeRecords(*point);
        *point = nullptr;
    }
}

// Frees the edge nodes, then the object. Its own pNext is not followed, so the other objects of a
// list survive and the caller must save that link beforehand.
TARSA_EXTERN_C void KoSimpleGeoObj_Release(SKoSimpleGeoObj** geoObj)
{
    if (geoObj == nullptr || *geoObj == nullptr) {
        return;
    }
    SKoEdgeNode* node = (*geoObj)->pEdgeNodeList;
    while (node != nullptr) {
        SKoEdgeNode* next = node->pNext;
        KoEdgeNode_Release(&node);
        node = next;
    }
    FreeRecords(*geoObj);
    *geoObj = nullptr;
}

// Frees the object with its feature points, geo objects and their edge nodes. It does not follow
// the object's pNext; ObjDetectAndMeasure_DetectedObjInfoList_Release does that for a whole list.
TARSA_EXTERN_C void Ko3D_Object_Release(SKo3D_Object** object)
{
    if (object == nullptr || *object == nullptr) {
        return;
    }
    SKo3D_Object* obj = *object;
    SKo3DFeaturePoint* point = obj->pFeaturePointList;
    while (point != nullptr) {
        SKo3DFeaturePoint* next = point->pNext;
        Ko3DFeaturePoint_Release(&point);
        point = next;
    }
    obj->pFeaturePointList = nullptr;

    SKoSimpleGeoObj* geo = obj->pSimpleGeoObjList;
    while (geo != nullptr) {
        SKoSimpleGeoObj* next = geo->pNext;
        geo->pNext = nullptr;  // release this one only
        KoSimpleGeoObj_Release(&geo);
        geo = next;
    }
    obj->pSimpleGeoObjList = nullptr;

    FreeRecords(obj);
    *object = nullptr;
}

TARSA_EXTERN_C int ObjDetectAndMeasure_DetectedObjInfoList_Release(SKo3D_Object** list)
{
    if (list == nullptr) {
        return 0;
    }
    SKo3D_Object* obj = *list;
    while (obj != nullptr) {
        // Must be read before the release, which frees obj and nulls the pointer.
        SKo3D_Object* next = obj->pNext;
        Ko3D_Object_Release(&obj);
        obj = next;
    }
    *list = nullptr;
    return 0;
}
