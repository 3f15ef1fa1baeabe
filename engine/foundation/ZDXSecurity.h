// Page encryption: EncryptBuffer and DecryptBuffer code a buffer in place under a
// password with one of eight crypto algorithms, and the types that sessions and the page
// manager carry for it.
//
// The output is exactly as long as the input (no padding, no header) and depends only
// on the algorithm, the password and the data: there is no salt and no per-call
// initialisation vector, so equal pages give equal cipher pages. A wrong password is not
// detected here; the caller tells it by the CRC-32 of the plain data.
//
// A keyed cipher per (algorithm, password) is kept in a small process-wide cache, so a
// page costs only the cipher work; the cache wipes the keys and passwords it drops.
//
// Thread safety: both routines may be called from any thread at the same time.
#pragma once

#include <cstdint>
#include <string>

// Stored as one byte in the crypto header and in the header of every encrypted page.
enum TZDXCryptoAlgorithm : std::uint8_t {
  craRijndael_128 = 0,  // TCipher_Rijndael, 16 key bytes from RIPEMD-128
  craRijndael_256 = 1,  // TCipher_Rijndael, 32 key bytes from RIPEMD-256
  craDES_Single = 2,    // TCipher_1DES, 8 key bytes from RIPEMD-128
  craDES_Triple = 3,    // TCipher_3TDES (24-byte blocks), 16 key bytes from RIPEMD-128
  craBlowfish = 4,      // TCipher_Blowfish, 32 key bytes from RIPEMD-256
  craTwofish_128 = 5,   // TCipher_Twofish, 16 key bytes from RIPEMD-128
  craTwofish_256 = 6,   // TCipher_Twofish, 32 key bytes from RIPEMD-256
  craSquare = 7,        // TCipher_Square, 16 key bytes from RIPEMD-128
};

// The password of a database as sessions, database objects and the page manager hold it.
struct TZDXPassword {
  std::string Password;  // 8-bit text, digested byte for byte
  TZDXCryptoAlgorithm CryptoAlgorithm = craRijndael_128;
};

// The names of the algorithms, indexed by TZDXCryptoAlgorithm.
extern const char* const CryptoAlgorithmNames[8];

// Encrypt or decrypt BufferSize bytes of Buffer in place (cmCTS from the fixed
// initialisation vector). True when the buffer was coded (BufferSize <= 0 codes
// nothing); False for an algorithm outside 0 to 7 (buffer untouched) and when anything
// failed inside (the buffer may then be partly coded). Never raises.
bool EncryptBuffer(TZDXCryptoAlgorithm CryptoAlgorithm, void* Buffer, std::int32_t BufferSize,
                   const std::string& Password);
bool DecryptBuffer(TZDXCryptoAlgorithm CryptoAlgorithm, void* Buffer, std::int32_t BufferSize,
                   const std::string& Password);

// Drops every cached keyed cipher, wiping keys and passwords.
void ClearCipherCache();
