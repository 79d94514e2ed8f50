// LC898123 controller routines: program-flash update and services, the
// controller's measurement primitives and self-checks, its command words and
// gyro window, hall servo tuning and the calibration sector.
//
// Every routine acts on the OIS controller acquired last (`oisdev`) through
// the OIS layer's porting functions, never on a device argument. The driver
// calls FlashUpdate, the checks and the command words; the rest is reached
// from the debug shell by name, so it keeps external linkage.
#pragma once
#include <cstddef>
#include <cstdint>

struct ois_dev_t;

// ---- firmware images ---------------------------------------------------------------------------
#define LC898123_IMAGE_SIZE 16420u
#define LC898123_IMAGE_NVR_OFFSET 16u
#define LC898123_IMAGE_MAIN_OFFSET 32u
#define LC898123_IMAGE_VERSION_OFFSET 16416u
#define LC898123_MAIN_WORDS 4096u
#define LC898123_NVR_WORDS 256u
#define LC898123_IMAGES 4u

// Slots: 0 LG/AXC, 1 LITEON/AXC, 2 LG/AXD, 3 LITEON/AXD.
extern const uint8_t *const lc898123_fw_images[LC898123_IMAGES];
extern const uint8_t lc898123_magic_code[8];
// Little-endian words of an image.
uint32_t lc898123_image_word(const uint8_t *image, uint32_t offset);
uint32_t lc898123_image_version(const uint8_t *image);
// The image `oisdev` has chosen, or NULL.
const uint8_t *lc898123_chosen_image(void);

// ---- IO window (command addresses 0xC000 / 0xD000) ------------------------------------------------
void lc898123_io_write(uint32_t io_addr, uint32_t value);
uint32_t lc898123_io_read(uint32_t io_addr);

// ---- flash update -------------------------------------------------------------------------------
// Results: 0 done, 1 restart path, 2 main verify, 3 NVR verify or an NVR that
// could not be read, 4 variant mismatch or no image chosen.
int FlashUpdate(void);
void FlashInitialSetting(int mode);
void FlashReset(void);
void WPBCtrl(int on);

// ---- flash service routines ------------------------------------------------------------------------
uint16_t MakeMainSel(uint32_t address);
uint16_t MakeNVRSel(uint32_t address);
uint32_t MakeMainDat(uint32_t address, uint8_t byte);
uint32_t MakeNVRDat(uint32_t address, uint8_t byte);
uint8_t MakeDatMain(uint32_t address, uint32_t word);
uint8_t MakeDatNVR(uint32_t address, uint32_t word);
void FlashMainArrayChipErase_ALL(void);
void FlashMainArraySectorErase_Byte(uint32_t address);
void FlashNVRSectorErase_Byte(uint32_t address);
void FlashNVR_ReadData_Byte(uint32_t address, uint8_t *buffer, uint32_t count);
void FlashNVR_WriteData_Byte(uint32_t address, const uint8_t *data, uint32_t count);
int FlashNVRVerify_Byte(uint32_t address, const uint8_t *data, uint32_t count);
void ReadBytes(uint32_t address, uint8_t *buffer, uint32_t count);
void WriteBytes(uint32_t address, const uint8_t *data, uint32_t count);
void FlashMainArray_ReadData_Byte(uint32_t address, uint8_t *buffer, uint32_t count);
void FlashMainArray_WriteData_Byte(uint32_t address, const uint8_t *data, uint32_t count);
int FlashMainArrayVerify_Byte(uint32_t address, const uint8_t *data, uint32_t count);
void FlashWriteData_3B(uint32_t word_address, const uint32_t *words, uint32_t count);
void FlashReadData_3B(uint32_t word_address, uint32_t *words, uint32_t count);
void FlashMainMd5(uint8_t *digest);
void FlashNvrMd5(uint8_t *digest);
int FlashWriteMd5(void);
int FlashCheckMd5(void);
int FlashCheckNvr(void);
void FlashClearMd5(void);
int WriteMagicCode(int mode);
int CheckVersion(void);
uint32_t GetFromVer(void);

// ---- measurement primitives and self-checks -----------------------------------------------------------
#define LC898123_HALL_POINTS 61u
struct lc898123_xy_raw_t {
    float x_target;
    float x_hall;
    float y_target;
    float y_hall;
};
extern lc898123_xy_raw_t xy_raw_data[LC898123_HALL_POINTS];

// Q31 words as signed fractions and back (rounded toward zero, modulo 2^32).
double lc898123_q31_to_double(uint32_t word);
uint32_t lc898123_double_to_q31(double value);

uint8_t RdStatus(uint32_t check);
void OisDis(void);
void SetTransDataAdr(uint16_t ram_address, uint32_t value);
void SetSinWavGenInt(void);
void MemoryClear(uint16_t address, uint16_t size);
void SetWaitTime(uint16_t ms);
void ClrMesFil(void);
void MesFil(uint32_t mode);
void MeasureStart(int32_t count, uint32_t source1, uint32_t source2);
void MeasureWait(void);
uint8_t TstActMov(uint32_t axis);
uint8_t RunHea(void);
uint8_t RunGea(void);
uint8_t RunGea2(void);
uint16_t Accuracy(void);
// True when a measurement, status or DAC wait gave up, or a word a tuning
// step works from failed to read (the controller stopped answering); the
// checks and the tuning then fail instead of judging stale values.
bool lc898123_wait_failed(void);

// ---- command words and gyro window ---------------------------------------------------------------------
extern const uint32_t CucFreqVal[17];
void OisEna(void);
void OisEnaNCL(void);
void OisEnaDrCl(void);
void OisEnaDrNcl(void);
uint8_t RtnCen(uint32_t command);
void SetRec(void);
void SetStill(void);
void SetRecPreview(uint32_t mode);
void SetStillPreview(uint32_t mode);
void SetPanTiltMode(uint32_t on);
void SetSinWavePara(uint32_t index, uint32_t mode);
uint8_t DrvPwmSw(uint8_t mode);
uint16_t RdFwVr(void);
void OscStb(void);
uint8_t GetGyroWhoAmI(uint8_t *who);
void GetGyroID(uint8_t *id);
void GyroSleep(uint32_t on);
// 0, or the error of a result word that failed to read (that word of the
// output is left as it was). A missing output is not stored into; a count
// of 0 measures and gives averages of 0.
int MesRam(uint32_t source1, uint32_t source2, uint32_t count, uint32_t *out1, uint32_t *out2);

// ---- servo tuning ----------------------------------------------------------------------------------
struct lc898123_adj_par_t {
    uint32_t status;
    uint16_t x_centre;
    uint16_t x_max1;
    uint16_t x_max2;
    uint16_t x_min1;
    uint16_t x_min2;
    uint16_t x_bias;
    uint16_t x_offset;
    uint16_t x_servo_centre;
    uint16_t x_average;
    uint16_t y_centre;
    uint16_t y_max1;
    uint16_t y_max2;
    uint16_t y_min1;
    uint16_t y_min2;
    uint16_t y_bias;
    uint16_t y_offset;
    uint16_t y_servo_centre;
    uint16_t y_average;
    uint32_t x_loop_gain;
    uint32_t y_loop_gain;
    uint16_t x_gyro_offset;
    uint16_t y_gyro_offset;
};
static_assert(sizeof(lc898123_adj_par_t) == 4 + 18 * 2 + 8 + 4, "adjustment record size");
extern lc898123_adj_par_t StAdjPar;
extern uint16_t UsStpSiz, UsErrBia, UsErrOfs, UsValBef, UsValNow;

void IniCmd(void);
void MemClr(void *pointer, uint32_t size);
void DacControl(uint32_t mode, uint32_t index, uint32_t value);
uint32_t TnePtp(uint32_t axis, uint32_t pass);
uint32_t TneBia(uint32_t margins, uint32_t axis);
uint32_t TneOff(uint32_t margins, uint32_t axis);
uint8_t TneCen(uint32_t axis, uint32_t margins);
uint8_t TneHvc(void);
void TneFin(void);
uint8_t LopGan(uint32_t axis);
uint8_t TneGvc(void);
uint32_t TneRun(void);

// ---- calibration sector ------------------------------------------------------------------------------
#define LC898123_SECTOR_SIZE 256u
extern uint8_t Flash_Sector[LC898123_SECTOR_SIZE];
int WrHallCalData(void);
int WrGyroGainData(void);
int WrGyroGainData_NV(uint32_t gain_x, uint32_t gain_y);
void RdHallCalData(void);
int CalSectorWrite(uint32_t address, const uint8_t *data, uint32_t count);
int CalSectorRead(uint32_t address, uint8_t *buffer, uint32_t count);
int FlashNVR_WriteData_Para(uint32_t offset, const uint8_t *data, uint32_t count);
int TneADO(void);
