// What the dual-camera core reports about its runs: the EXIF record attached
// to captured pictures (device slot 68), the per-flow debug records and the
// detailed-information record sent every frame (slots 69, 79), and the focus
// trip the application processor measured itself (slot 77).
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"

// The version text whose first four digits lead the EXIF record.
constexpr const char *ORU_AF_VERSION = "oru_0.3.8.8";

int AFUpdateVersionExifInfo(ST_AF_DATA_HANDLE *h);
int AFSaveExifInfo(ST_AF_DATA_HANDLE *h);
void AFSendExifInfo(ST_AF_DATA_HANDLE *h);
int AFSaveTripFromApFocus(int flow, ST_AF_DATA_HANDLE *h);
void AFFillDetailedInfo(int flow, ST_AF_DATA_HANDLE *h);
// Clears the AP-trip point count, record, tables and last code.
void oru_clear_ap_trip(ST_AF_DATA_HANDLE *h);
// Appends at most `length` characters of `text` to the flow's debug text
// (debug record, slot 69) while the whole stays within 798 characters;
// nothing in the core writes debug text today.
void oru_debug_log(ST_AF_DATA_HANDLE *h, int flow, const char *text, int32_t length);
