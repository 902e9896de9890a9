// The 32-bit integer hash shared by the material generators and the music
// synthesizer: xor-shifts and multiplications that spread every input bit
// over the whole word (unsigned arithmetic wraps).
uint mix_hash(uint x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}
