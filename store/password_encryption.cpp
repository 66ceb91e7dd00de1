/*
 * Turns key texts into keys and runs the block ciphers declared in the header, doing the chaining
 * and feedback here on single-block calls to Botan. A key text becomes UTF-16LE bytes; Digest
 * hashes them, the digest is cut to the cipher's largest key, and KeyedCipher keys a fresh cipher.
 * ChainedRun couples that cipher with a register that starts as the encryption of a zero block.
 * RunStream drives one ChainedRun through the data piece by piece, so chaining carries across
 * pieces; the text functions drive it byte by byte and wrap the result in Base64. CipherSelfTest
 * checks each cipher against fixed vectors through EncryptOneBlock, which keys with raw bytes and
 * no hash.
 */
#include "store/password_encryption.h"

#include <botan/block_cipher.h>
#include <botan/hash.h>
#include <botan/secmem.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = Botan::secure_vector<uint8_t>;

// Gives the Botan algorithm name. A kind outside the switch throws invalid_argument.
std::string HashName(THashKind hash) {
    switch (hash) {
    case THashKind::Tiger: return "Tiger(24,3)";
    case THashKind::Sha256: return "SHA-256";
    }
    throw std::invalid_argument("unknown hash");
}

// Rijndael here is AES: the variant follows from the key length.
std::string CipherName(TCipherKind cipher, size_t keyBytes) {
    switch (cipher) {
    case TCipherKind::Rijndael:
        if (keyBytes != 16 && keyBytes != 24 && keyBytes != 32) {
            throw std::invalid_argument("Rijndael takes keys of 16, 24 or 32 bytes");
        }
        return "AES-" + std::to_string(keyBytes * 8);
    case TCipherKind::Twofish: return "Twofish";
    case TCipherKind::Blowfish: return "Blowfish";
    }
    throw std::invalid_argument("unknown cipher");
}

std::unique_ptr<Botan::BlockCipher> KeyedCipher(TCipherKind cipher, const uint8_t* key, size_t keyBytes) {
    std::unique_ptr<Botan::BlockCipher> c;
    try {
        c = Botan::BlockCipher::create_or_throw(CipherName(cipher, keyBytes));
    } catch (const std::invalid_argument&) {
        throw;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("cipher not available: ") + e.what());
    }
    // Checked before set_key, so a length the cipher refuses ends as invalid_argument.
    if (!c->valid_keylength(keyBytes)) {
        throw std::invalid_argument("key length not accepted by the cipher");
    }
    c->set_key(key, keyBytes);
    return c;
}

// Writes two bytes per code unit, low byte first. A character outside the basic plane is two
// surrogate units, so the result is always twice text.size() bytes, and empty text gives no bytes.
Bytes Utf16LeBytes(const QString& text) {
    Bytes out(static_cast<size_t>(text.size()) * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        out[static_cast<size_t>(i) * 2] = static_cast<uint8_t>(unit & 0xFF);
        out[static_cast<size_t>(i) * 2 + 1] = static_cast<uint8_t>(unit >> 8);
    }
    return out;
}

Bytes Digest(THashKind hash, const uint8_t* data, size_t size) {
    std::unique_ptr<Botan::HashFunction> h;
    try {
        h = Botan::HashFunction::create_or_throw(HashName(hash));
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("hash not available: ") + e.what());
    }
    h->update(data, size);
    return h->final();
}

// A cipher keyed from a key text, with its chaining value at the initial
// vector. The key state is wiped when the run ends.
class ChainedRun {
public:
    ChainedRun(TCipherKind cipher, THashKind hash, const QString& keyText) {
        const Bytes text = Utf16LeBytes(keyText);
        Bytes key = Digest(hash, text.data(), text.size());
        // The digest is cut to the cipher's largest key. Tiger with Rijndael gives min(24, 32) =
        // 24 bytes, so AES-192; SHA-256 with Blowfish keeps all 32.
        key.resize(std::min<size_t>(key.size(), static_cast<size_t>(CipherMaxKeyBytes(cipher))));
        cipher_ = KeyedCipher(cipher, key.data(), key.size());
        block_ = cipher_->block_size();
        // Encrypting a zero block in place gives the starting register. Both directions build it
        // the same way, so one key text always starts at the same value.
        cv_.assign(block_, 0);
        cipher_->encrypt(cv_.data());
        scratch_.resize(block_);
    }
    // Wipes the key schedule whenever the run ends, including when the run ends by an exception
    // thrown after construction.
    ~ChainedRun() { cipher_->clear(); }
    ChainedRun(const ChainedRun&) = delete;
    ChainedRun& operator=(const ChainedRun&) = delete;

    // Cipher block chaining in place: cv ^= P, cv = E(cv), and C is written out. The register then
    // already holds C, which is the next block's chaining value.
    void EncipherBlocks(uint8_t* data, size_t size) {
        size_t pos = 0;
        for (; pos + block_ <= size; pos += block_) {
            for (size_t i = 0; i < block_; ++i) {
                cv_[i] ^= data[pos + i];
            }
            cipher_->encrypt(cv_.data());
            std::copy(cv_.begin(), cv_.end(), data + pos);
        }
        // Only bytes past the last full block reach the tail rule.
        XorTail(data + pos, size - pos);
    }

    void DecipherBlocks(uint8_t* data, size_t size) {
        size_t pos = 0;
        for (; pos + block_ <= size; pos += block_) {
            // Saves the ciphertext before the in-place decrypt overwrites it, because it becomes
            // the next block's chaining value.
            std::copy(data + pos, data + pos + block_, scratch_.begin());
            cipher_->decrypt(data + pos);
            for (size_t i = 0; i < block_; ++i) {
                data[pos + i] ^= cv_[i];
            }
            // The swap makes the saved ciphertext the register. The old register lands in scratch,
            // which the next block overwrites anyway.
            cv_.swap(scratch_);
        }
        XorTail(data + pos, size - pos);
    }

    // 8-bit cipher feedback: one output byte per encryption of the register.
    void CfbBytes(uint8_t* data, size_t size, bool encipher) {
        for (size_t i = 0; i < size; ++i) {
            // Encrypts into scratch, not in place, so the register itself only shifts.
            cipher_->encrypt(cv_.data(), scratch_.data());
            const uint8_t in = data[i];
            const uint8_t out = static_cast<uint8_t>(in ^ scratch_[0]);
            data[i] = out;
            // Shifts the register one byte left. The ciphertext byte is appended: out when
            // enciphering, in when deciphering. Both sides therefore feed the same bytes.
            std::copy(cv_.begin() + 1, cv_.end(), cv_.begin());
            cv_[block_ - 1] = encipher ? out : in;
        }
    }

private:
    // The partial-block rule, the same in both directions.
    void XorTail(uint8_t* data, size_t n) {
        // With no tail the register stays at the last ciphertext block and no extra encryption
        // runs.
        if (n == 0) {
            return;
        }
        // n is below the block size, so only the first n bytes of E(CV) are used. For 20 bytes
        // with 16-byte blocks, one block is chained and the last 4 bytes are XORed with E(C1).
        cipher_->encrypt(cv_.data());
        for (size_t i = 0; i < n; ++i) {
            data[i] ^= cv_[i];
        }
    }

    std::unique_ptr<Botan::BlockCipher> cipher_;
    size_t block_ = 0;
    // The chaining register, one cipher block long, kept in wiping memory.
    Bytes cv_;
    // One block of working space: the saved ciphertext in DecipherBlocks, the keystream block in
    // CfbBytes.
    Bytes scratch_;
};

// Full blocks are chained piece by piece; the partial-block rule only ever
// applies to the end of the data, because a piece is a whole number of blocks.
QByteArray RunStream(const QByteArray& in, TCipherKind cipher, THashKind hash, const QString& keyText,
                     bool encipher) {
    // Works on a copy, so the input is left untouched and the result keeps its length.
    QByteArray out = in;
    // Returns before a cipher is built, so an empty input derives no key.
    if (out.isEmpty()) {
        return out;
    }
    ChainedRun run(cipher, hash, keyText);
    auto* data = reinterpret_cast<uint8_t*>(out.data());
    const size_t size = static_cast<size_t>(out.size());
    // For example, 20004 bytes run as pieces of 8192, 8192 and 3620. With 16-byte blocks the last
    // piece is 226 full blocks plus a 4-byte tail.
    for (size_t pos = 0; pos < size; pos += kCipherPieceSize) {
        const size_t piece = std::min<size_t>(kCipherPieceSize, size - pos);
        if (encipher) {
            run.EncipherBlocks(data + pos, piece);
        } else {
            run.DecipherBlocks(data + pos, piece);
        }
    }
    return out;
}

QByteArray FromHex(const char* hex) { return QByteArray::fromHex(QByteArray(hex)); }

struct KnownAnswer {
    const char* key;
    const char* plain;
    const char* cipher;
};

// FIPS-197 appendix C.
constexpr std::array kRijndaelVectors = {
    KnownAnswer{"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
                "69c4e0d86a7b0430d8cdb78070b4c55a"},
    KnownAnswer{"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
                "dda97ca4864cdfe06eaf70a0ec0d7191"},
    KnownAnswer{"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
                "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};

// The Twofish paper's vectors for 128-, 192- and 256-bit keys.
constexpr std::array kTwofishVectors = {
    KnownAnswer{"00000000000000000000000000000000", "00000000000000000000000000000000",
                "9f589f5cf6122c32b6bfec2f2ae8c35a"},
    KnownAnswer{"0123456789abcdeffedcba98765432100011223344556677", "00000000000000000000000000000000",
                "cfd1d2e5a9be9cdf501f13b892bd2248"},
    KnownAnswer{"0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
                "00000000000000000000000000000000", "37527be0052334b89f0cfccae87cfa20"},
};

// Schneier's vectors, the 24-byte key (the length the preset files use) included.
constexpr std::array kBlowfishVectors = {
    KnownAnswer{"0000000000000000", "0000000000000000", "4ef997456198dd78"},
    KnownAnswer{"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
    KnownAnswer{"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
    KnownAnswer{"f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677", "fedcba9876543210", "05044b62fa52d080"},
};

// Each vector keys a fresh cipher through EncryptOneBlock. The first mismatch gives false.
template <size_t N>
bool PassesAll(TCipherKind cipher, const std::array<KnownAnswer, N>& vectors) {
    for (const KnownAnswer& v : vectors) {
        if (EncryptOneBlock(cipher, FromHex(v.key), FromHex(v.plain)) != FromHex(v.cipher)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Must agree with Botan's block size, because EncryptOneBlock checks blocks against this value.
int32_t CipherBlockSize(TCipherKind cipher) {
    return cipher == TCipherKind::Blowfish ? 8 : 16;
}

int32_t CipherMaxKeyBytes(TCipherKind cipher) {
    return cipher == TCipherKind::Blowfish ? 56 : 32;
}

// Tiger's digest is 24 bytes; SHA-256's is 32.
int32_t HashDigestBytes(THashKind hash) {
    return hash == THashKind::Tiger ? 24 : 32;
}

QByteArray HashBytes(THashKind hash, const QByteArray& data) {
    const Bytes d = Digest(hash, reinterpret_cast<const uint8_t*>(data.constData()), static_cast<size_t>(data.size()));
    return QByteArray(reinterpret_cast<const char*>(d.data()), static_cast<qsizetype>(d.size()));
}

// Produces the same bytes that ChainedRun hashes, so the digest here matches the one behind its
// key.
QByteArray HashKeyText(THashKind hash, const QString& text) {
    const Bytes bytes = Utf16LeBytes(text);
    const Bytes d = Digest(hash, bytes.data(), bytes.size());
    return QByteArray(reinterpret_cast<const char*>(d.data()), static_cast<qsizetype>(d.size()));
}

QByteArray DeriveCipherKey(TCipherKind cipher, THashKind hash, const QString& keyText) {
    // For example, Rijndael with Tiger gives min(32, 24) = 24 bytes. This is the cut ChainedRun
    // makes.
    return HashKeyText(hash, keyText).left(std::min(CipherMaxKeyBytes(cipher), HashDigestBytes(hash)));
}

QByteArray EncipherStream(const QByteArray& plain, TCipherKind cipher, THashKind hash, const QString& keyText) {
    return RunStream(plain, cipher, hash, keyText, true);
}

QByteArray DecipherStream(const QByteArray& data, TCipherKind cipher, THashKind hash, const QString& keyText) {
    return RunStream(data, cipher, hash, keyText, false);
}

QString EncipherText(const QString& text, TCipherKind cipher, THashKind hash, const QString& keyText) {
    // Returns before a cipher is built, so empty text derives no key.
    if (text.isEmpty()) {
        return QString();
    }
    Bytes bytes = Utf16LeBytes(text);
    ChainedRun run(cipher, hash, keyText);
    run.CfbBytes(bytes.data(), bytes.size(), true);
    const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    // Base64 output is ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(raw.toBase64());
}

std::optional<QString> DecipherText(const QString& base64, TCipherKind cipher, THashKind hash,
                                    const QString& keyText) {
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Rejects decoding errors and any length that is not a multiple of four. Unpadded Base64,
    // which Qt could still decode, therefore gives none.
    if (!decoded || base64.size() % 4 != 0) {
        return std::nullopt;
    }
    QByteArray bytes = decoded.decoded;
    // Empty input decodes to empty text without building a cipher.
    if (bytes.isEmpty()) {
        return QString();
    }
    {
        // The inner scope ends the run, so the key state is wiped before the text is assembled.
        ChainedRun run(cipher, hash, keyText);
        run.CfbBytes(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<size_t>(bytes.size()), false);
    }
    QString text;
    text.reserve(bytes.size() / 2);
    // Takes code units two bytes at a time, low byte first. An odd trailing byte is skipped
    // because i + 1 must be in range.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const auto lo = static_cast<uint8_t>(bytes[i]);
        const auto hi = static_cast<uint8_t>(bytes[i + 1]);
        text.append(QChar(static_cast<char16_t>(lo | (hi << 8))));
    }
    // Overwrites the deciphered bytes before the buffer is freed.
    bytes.fill('\0');
    return text;
}

QByteArray EncryptOneBlock(TCipherKind cipher, const QByteArray& key, const QByteArray& block) {
    // The block size is checked before any cipher is keyed.
    if (block.size() != CipherBlockSize(cipher)) {
        throw std::invalid_argument("the block must be exactly one cipher block");
    }
    auto c = KeyedCipher(cipher, reinterpret_cast<const uint8_t*>(key.constData()), static_cast<size_t>(key.size()));
    QByteArray out(block.size(), '\0');
    c->encrypt(reinterpret_cast<const uint8_t*>(block.constData()), reinterpret_cast<uint8_t*>(out.data()));
    // Wipes the key schedule after the single use.
    c->clear();
    return out;
}

bool CipherSelfTest(TCipherKind cipher) {
    // Any exception counts as failure. This includes an invalid_argument from a vector's key
    // length and a runtime_error from a missing algorithm.
    try {
        switch (cipher) {
        case TCipherKind::Rijndael: return PassesAll(cipher, kRijndaelVectors);
        case TCipherKind::Twofish: return PassesAll(cipher, kTwofishVectors);
        case TCipherKind::Blowfish: return PassesAll(cipher, kBlowfishVectors);
        }
    } catch (const std::exception&) {
        return false;
    }
    // A kind outside the switch fails.
    return false;
}

void BoundLockedCipherMemory() {
    constexpr const char* kPoolVariable = "BOTAN_MLOCK_POOL_SIZE";
    constexpr const char* kPoolKiB = "64";
    constexpr int kKeepAValueSet = 0;
    // A zero third argument makes setenv keep a value already present. Because it changes the
    // process environment, it races with other threads that read the environment.
    setenv(kPoolVariable, kPoolKiB, kKeepAValueSet);
}
