// Hand-made MPEG-4 headers and macroblock data for the decoder-core tests.
#pragma once

#include <cstdint>
#include <vector>

namespace decoretest {

class BitWriter {
 public:
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) PutBit((value >> i) & 1);
  }
  void PutBit(int b) {
    if (m_bit == 0) m_bytes.push_back(0);
    if (b) m_bytes.back() |= static_cast<uint8_t>(0x80 >> m_bit);
    m_bit = (m_bit + 1) & 7;
  }
  // next_start_code(): a 0 bit and 1 bits to the boundary (a whole 0x7F byte when aligned).
  void Stuff() {
    PutBit(0);
    while (m_bit) PutBit(1);
  }
  void StartCode(uint8_t code) {
    Put(0x000001, 24);
    Put(code, 8);
  }
  bool aligned() const { return m_bit == 0; }
  size_t bitCount() const { return m_bytes.size() * 8 - (m_bit ? 8 - m_bit : 0); }
  const std::vector<uint8_t>& bytes() const { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
  int m_bit = 0;
};

struct VolFields {
  int width = 176, height = 144;
  int shape = 0;
  int verid = 1;  // 1: no object layer identifier
  int resolution = 25;
  int fixedIncrement = -1;  // >= 0 writes fixed_vop_rate 1 with this increment
  int interlaced = 0;
  int quantType = 0;
  std::vector<int> intraMatrix;  // written as given (terminate with 0 to end early)
  int complexityDisable = 1;
  int dataPartitioned = 0;
  int scalability = 0;
  bool stuff = true;
  int chromaFormat = -1;  // >= 0 writes vol_control_parameters with this chroma format
  int sprite = 0;
  bool not8Bit = false;  // written also when the values below are not 5 and 8
  int quantPrecision = 5, bitsPerPixel = 8;
  int quarterSample = 0;  // needs verid 2
  int aspect = 1;         // 15 adds the extended pixel aspect ratio bytes
};

// video_object_start_code, video_object_layer_start_code and the layer's fields.
inline void WriteVol(BitWriter& w, const VolFields& v) {
  w.StartCode(0x00);
  w.StartCode(0x20);
  w.Put(0, 1);   // random_accessible_vol
  w.Put(1, 8);   // simple object
  if (v.verid != 1) {
    w.Put(1, 1);
    w.Put(v.verid, 4);
    w.Put(1, 3);
  } else {
    w.Put(0, 1);
  }
  w.Put(v.aspect, 4);
  if (v.aspect == 15) w.Put(0x0B0C, 16);  // par 11:12
  if (v.chromaFormat >= 0) {
    w.Put(1, 1);
    w.Put(v.chromaFormat, 2);
    w.Put(1, 1);  // low_delay
    w.Put(0, 1);  // no vbv parameters
  } else {
    w.Put(0, 1);
  }
  w.Put(v.shape, 2);
  w.Put(1, 1);
  w.Put(v.resolution, 16);
  w.Put(1, 1);
  int bits = 1;
  while ((1 << bits) < v.resolution) ++bits;
  if (v.fixedIncrement >= 0) {
    w.Put(1, 1);
    w.Put(v.fixedIncrement, bits);
  } else {
    w.Put(0, 1);
  }
  if (v.shape == 0) {
    w.Put(1, 1);
    w.Put(v.width, 13);
    w.Put(1, 1);
    w.Put(v.height, 13);
    w.Put(1, 1);
  }
  w.Put(v.interlaced, 1);
  w.Put(1, 1);  // obmc_disable
  w.Put(v.sprite, v.verid == 1 ? 1 : 2);
  if (v.not8Bit || v.quantPrecision != 5 || v.bitsPerPixel != 8) {
    w.Put(1, 1);
    w.Put(v.quantPrecision, 4);
    w.Put(v.bitsPerPixel, 4);
  } else {
    w.Put(0, 1);
  }
  w.Put(v.quantType, 1);
  if (v.quantType) {
    w.Put(!v.intraMatrix.empty(), 1);
    for (int m : v.intraMatrix) w.Put(m, 8);
    w.Put(0, 1);
  }
  if (v.verid != 1) w.Put(v.quarterSample, 1);
  w.Put(v.complexityDisable, 1);
  w.Put(1, 1);  // resync_marker_disable
  w.Put(v.dataPartitioned, 1);
  if (v.verid != 1) w.Put(0, 2);  // newpred, reduced resolution
  w.Put(v.scalability, 1);
  if (v.stuff) w.Stuff();
}

// VOP header up to and including vop_fcode; the macroblock data follows.
inline void WriteVopHeader(BitWriter& w, int type, int quant, int resolution, int coded = 1,
                           int fcode = 1) {
  w.StartCode(0xB6);
  w.Put(type, 2);
  w.Put(0, 1);  // modulo_time_base
  w.Put(1, 1);
  int bits = 1;
  while ((1 << bits) < resolution) ++bits;
  w.Put(0, bits);
  w.Put(1, 1);
  w.Put(coded, 1);
  if (!coded) {
    w.Stuff();
    return;
  }
  if (type == 1) w.Put(0, 1);  // rounding
  w.Put(0, 3);                 // intra_dc_vlc_thr
  w.Put(quant, 5);
  if (type != 0) w.Put(fcode, 3);
  if (type == 2) w.Put(fcode, 3);
}

// An intra macroblock whose blocks carry only the DC differential 0 (mid grey on a fresh
// picture).
inline void WriteFlatIntraMacroblock(BitWriter& w) {
  w.Put(1, 1);       // MCBPC: INTRA, cbpc 0
  w.Put(0, 1);       // ac_pred_flag
  w.Put(0x3, 4);     // CBPY 0
  for (int k = 0; k < 4; ++k) w.Put(0x3, 3);  // luma dct_dc_size 0
  for (int k = 0; k < 2; ++k) w.Put(0x3, 2);  // chroma dct_dc_size 0
}

}  // namespace decoretest
