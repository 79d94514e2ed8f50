// Device and environment information of the dual-camera core, read at the
// start of every frame: exposure, frame rate, AE, flash, temperatures, zoom,
// tracking, laser, depth, image sizes and the focus rectangle, with the night
// flag, run type, video coarse step and point-light threshold drawn from them.
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"

constexpr float ORU_LASER_DEFAULT_MM = 5000.0f;
constexpr int16_t ORU_DEPTH_DEFAULT_MM = 5000;

int OruAFGetDeviceInfo(int flow, int type, ST_AF_DATA_HANDLE *h);
int AFGetDeviceAer(int flow, ST_AF_DATA_HANDLE *h);
void AFDeviceCheckSensor(ST_AF_DATA_HANDLE *h);
int AFCheckImageSize(ST_AF_DATA_HANDLE *h);
int AFCheckRectSize(int type, ST_AF_DATA_HANDLE *h);
void OruAFIsApertureMode(ST_AF_DATA_HANDLE *h);
void OruAFRecordRealType(int type, ST_AF_DATA_HANDLE *h);
void OruAFSetVideoCoarseStep(int flow, ST_AF_DATA_HANDLE *h);
void OruAFGetNightFlag(int type, ST_AF_DATA_HANDLE *h);
void OruAFModifyPointLightPara(ST_AF_DATA_HANDLE *h);
