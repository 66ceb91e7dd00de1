/*
 * Checks the password encryption layer against published hash and block-cipher vectors, then
 * against a reference stream rebuilt here from single-block encryptions. HashBytes and
 * EncryptOneBlock are the primitives. DeriveCipherKey hashes the key text as UTF-16 and sizes the
 * digest for the cipher. EncipherStream/DecipherStream and EncipherText/DecipherText chain blocks
 * on top of that key. The last test forks a child so that BoundLockedCipherMemory is measured
 * against a pool created afresh.
 */
#include "store/password_encryption.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "support/process_figures.h"

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a mistyped vector gives a
// shorter array instead of an error.
QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

QByteArray Pattern(int size) {
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i) {
        // The bytes are (i*131+7) mod 256, e.g. 7, 138, 13 for i = 0, 1, 2 (269 wraps to 13).
        // Because 131 is odd, any 256 consecutive bytes are all distinct, so no block is uniform.
        data[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    }
    return data;
}

// Runs over a's length and indexes b the same way, so b must be at least as long as a; every
// caller passes equal lengths, cutting the pad with left() where needed.
QByteArray Xor(const QByteArray& a, const QByteArray& b) {
    QByteArray out(a.size(), '\0');
    for (int i = 0; i < a.size(); ++i) {
        out[i] = static_cast<char>(a[i] ^ b[i]);
    }
    return out;
}

// One known-answer case: input is hashed as its raw bytes, and digest is the expected result in
// hex.
struct HashVector {
    THashKind hash;
    const char* input;
    const char* digest;
};

TEST(PasswordEncryption, HashesMatchPublishedVectors) {
    const std::vector<HashVector> vectors = {
        // Tiger as first published (0x01 padding), NESSIE byte order.
        {THashKind::Tiger, "", "3293AC630C13F0245F92BBB1766E16167A4E58492DDE73F3"},
        {THashKind::Tiger, "abc", "2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93"},
        {THashKind::Tiger, "Tiger", "DD00230799F5009FEC6DEBC838BB6A27DF2B9D6F110C7937"},
        {THashKind::Tiger, "message digest", "D981F8CB78201A950DCF3048751E441C517FCA1AA55A29F6"},
        // FIPS 180.
        {THashKind::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {THashKind::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {THashKind::Sha256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const HashVector& v : vectors) {
        // Both sides go through toHex, so vectors written in upper or lower case compare alike,
        // and a failure prints the input text.
        EXPECT_EQ(HashBytes(v.hash, QByteArray(v.input)).toHex(), Hex(v.digest).toHex()) << v.input;
    }
    // Tiger2 (0x80 padding) of the empty text differs: this is not it.
    EXPECT_NE(HashBytes(THashKind::Tiger, QByteArray()), Hex("4441BE75F6018773C206C22745374B924AA8313FEF919F41"));
}

// All three strings are hex, and the key's length picks the key size, e.g. 16, 24 or 32 bytes for
// Rijndael.
struct BlockVector {
    TCipherKind cipher;
    const char* key;
    const char* plain;
    const char* expected;
};

TEST(PasswordEncryption, BlockCiphersMatchPublishedVectors) {
    const std::vector<BlockVector> vectors = {
        // FIPS-197 appendix C.
        {TCipherKind::Rijndael, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {TCipherKind::Rijndael, "000102030405060708090a0b0c0d0e0f1011121314151617",
         "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {TCipherKind::Rijndael, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
        // The Twofish paper.
        {TCipherKind::Twofish, "0123456789abcdeffedcba98765432100011223344556677",
         "00000000000000000000000000000000", "cfd1d2e5a9be9cdf501f13b892bd2248"},
        {TCipherKind::Twofish, "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
         "00000000000000000000000000000000", "37527be0052334b89f0cfccae87cfa20"},
        // Schneier's vectors.
        {TCipherKind::Blowfish, "0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {TCipherKind::Blowfish, "fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
        {TCipherKind::Blowfish, "f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677", "fedcba9876543210",
         "05044b62fa52d080"},
    };
    for (const BlockVector& v : vectors) {
        // This side is compared with the literal directly, so expected must be written in lower
        // case, as toHex produces.
        EXPECT_EQ(EncryptOneBlock(v.cipher, Hex(v.key), Hex(v.plain)).toHex(), QByteArray(v.expected)) << v.key;
    }
    // All three cipher kinds must also pass CipherSelfTest.
    for (TCipherKind cipher : {TCipherKind::Rijndael, TCipherKind::Twofish, TCipherKind::Blowfish}) {
        EXPECT_TRUE(CipherSelfTest(cipher));
    }
    // A 2-byte key is rejected for both ciphers with std::invalid_argument, before any block is
    // encrypted.
    EXPECT_THROW(EncryptOneBlock(TCipherKind::Rijndael, Hex("0011"), QByteArray(16, '\0')), std::invalid_argument);
    EXPECT_THROW(EncryptOneBlock(TCipherKind::Blowfish, Hex("0011"), QByteArray(16, '\0')), std::invalid_argument);
}

TEST(PasswordEncryption, KeyIsTheDigestOfTheUtf16TextCutToTheCipher) {
    const QString text = QStringLiteral("ZuQ48mvkr!pw \u00fc");
    QByteArray utf16;
    for (QChar c : text) {
        // The loop builds UTF-16 little-endian by hand, low byte first. For example ü (U+00FC)
        // becomes FC 00, so a key hashed as Latin-1 or UTF-8 bytes would not match.
        utf16.append(static_cast<char>(c.unicode() & 0xFF));
        utf16.append(static_cast<char>(c.unicode() >> 8));
    }
    EXPECT_EQ(HashKeyText(THashKind::Tiger, text), HashBytes(THashKind::Tiger, utf16));

    // With Tiger's 24-byte digest, each cipher uses all 24 bytes. With SHA-256, Twofish takes 32
    // bytes and Blowfish takes the whole digest unchanged.
    EXPECT_EQ(DeriveCipherKey(TCipherKind::Rijndael, THashKind::Tiger, text).size(), 24);  // AES-192
    EXPECT_EQ(DeriveCipherKey(TCipherKind::Blowfish, THashKind::Tiger, text).size(), 24);
    EXPECT_EQ(DeriveCipherKey(TCipherKind::Twofish, THashKind::Tiger, text).size(), 24);
    EXPECT_EQ(DeriveCipherKey(TCipherKind::Twofish, THashKind::Sha256, text).size(), 32);
    EXPECT_EQ(DeriveCipherKey(TCipherKind::Blowfish, THashKind::Sha256, text),
              HashKeyText(THashKind::Sha256, text));
}

// The stream form rebuilt from single-block encryptions: IV = E(0), CBC for
// the full blocks, the tail XORed with E(last ciphertext block).
QByteArray StreamByDefinition(TCipherKind cipher, THashKind hash, const QString& keyText, const QByteArray& plain) {
    const QByteArray key = DeriveCipherKey(cipher, hash, keyText);
    const int b = CipherBlockSize(cipher);
    // cv starts as E(zero block), the IV. For 40 bytes with b = 16, the loop makes CBC blocks at
    // pos 0 and 16 and stops at pos 32. The 8 tail bytes are then XORed with the first 8 bytes of
    // E(second ciphertext block).
    QByteArray cv = EncryptOneBlock(cipher, key, QByteArray(b, '\0'));
    QByteArray out;
    int pos = 0;
    for (; pos + b <= plain.size(); pos += b) {
        cv = EncryptOneBlock(cipher, key, Xor(plain.mid(pos, b), cv));
        out += cv;
    }
    // When the input is shorter than one block, cv is still the IV, so the tail is XORed with
    // E(IV). Either way the output has exactly the plaintext's length.
    if (pos < plain.size()) {
        const QByteArray pad = EncryptOneBlock(cipher, key, cv);
        out += Xor(plain.mid(pos), pad.left(plain.size() - pos));
    }
    return out;
}

TEST(PasswordEncryption, StreamFormFollowsTheChainingRules) {
    const QString key = QStringLiteral("ZuQ48mvkr!secret");
    for (TCipherKind cipher : {TCipherKind::Rijndael, TCipherKind::Blowfish, TCipherKind::Twofish}) {
        // The sizes give tails shorter than any block (1, 7) and 33 (two 16-byte blocks or four
        // 8-byte blocks, plus one byte). 40 is five whole Blowfish blocks but 2.5 blocks of 16
        // bytes.
        for (int size : {1, 7, 16, 33, 40}) {
            const QByteArray plain = Pattern(size);
            EXPECT_EQ(EncipherStream(plain, cipher, THashKind::Tiger, key),
                      StreamByDefinition(cipher, THashKind::Tiger, key, plain))
                << static_cast<int>(cipher) << " size " << size;
        }
    }
    // One SHA-256 case shows that the 32-byte key goes through the same chaining.
    EXPECT_EQ(EncipherStream(Pattern(40), TCipherKind::Twofish, THashKind::Sha256, key),
              StreamByDefinition(TCipherKind::Twofish, THashKind::Sha256, key, Pattern(40)));
}

TEST(PasswordEncryption, StreamFormRoundTripsEveryLengthAndKeepsIt) {
    const QString key = QStringLiteral("pass phrase");
    for (TCipherKind cipher : {TCipherKind::Rijndael, TCipherKind::Twofish, TCipherKind::Blowfish}) {
        for (THashKind hash : {THashKind::Tiger, THashKind::Sha256}) {
            // The lengths straddle one block (15, 16, 17) and the 8192 mark, and 20000 spans
            // several times that. Zero must come back empty.
            for (int size : {0, 1, 15, 16, 17, 8191, 8192, 8193, 20000}) {
                const QByteArray plain = Pattern(size);
                const QByteArray sealed = EncipherStream(plain, cipher, hash, key);
                // ASSERT is used because a changed length would make the checks below meaningless:
                // the stream form adds no padding or header.
                ASSERT_EQ(sealed.size(), size);
                if (size > 0) {
                    EXPECT_NE(sealed, plain);
                    // A key differing only in the case of one letter must not decipher, so the key
                    // text is hashed case-sensitively.
                    EXPECT_NE(DecipherStream(sealed, cipher, hash, QStringLiteral("pass phrasE")), plain);
                }
                EXPECT_EQ(DecipherStream(sealed, cipher, hash, key), plain) << size;
            }
        }
    }
}

TEST(PasswordEncryption, PiecesDoNotChangeTheResult) {
    // The input is three whole pieces plus an 11-byte piece, and head covers exactly the first two
    // pieces. The prefix check shows earlier pieces do not depend on later ones. The
    // StreamByDefinition check shows that the chain runs across piece boundaries as if the input
    // were unsplit.
    const QByteArray plain = Pattern(3 * kCipherPieceSize + 11);
    const QByteArray whole = EncipherStream(plain, TCipherKind::Rijndael, THashKind::Tiger, QStringLiteral("k"));
    // A prefix of whole pieces enciphers to the prefix of the whole.
    const QByteArray head =
        EncipherStream(plain.left(2 * kCipherPieceSize), TCipherKind::Rijndael, THashKind::Tiger, QStringLiteral("k"));
    EXPECT_EQ(whole.left(head.size()), head);
    EXPECT_EQ(whole, StreamByDefinition(TCipherKind::Rijndael, THashKind::Tiger, QStringLiteral("k"), plain));
}

TEST(PasswordEncryption, TextFormIsEightBitFeedbackInBase64) {
    const QString key = QStringLiteral("a fixed pass phrase");
    // Empty text maps to an empty QString both ways: an engaged optional, not nullopt.
    EXPECT_EQ(EncipherText(QString(), TCipherKind::Twofish, THashKind::Tiger, key), QString());
    EXPECT_EQ(DecipherText(QString(), TCipherKind::Twofish, THashKind::Tiger, key), QString());

    // First byte: P0 xor first byte of E(IV).
    const QByteArray k = DeriveCipherKey(TCipherKind::Twofish, THashKind::Tiger, key);
    // The text form starts its register at the same IV as the stream form. Each output byte is the
    // input byte XOR the first byte of E(register).
    const QByteArray iv = EncryptOneBlock(TCipherKind::Twofish, k, QByteArray(16, '\0'));
    const QByteArray o0 = EncryptOneBlock(TCipherKind::Twofish, k, iv);
    const QByteArray sealed =
        QByteArray::fromBase64(EncipherText(QStringLiteral("A"), TCipherKind::Twofish, THashKind::Tiger, key).toLatin1());
    // One character yields two bytes because the text is enciphered as UTF-16 units, low byte
    // first. 'A' gives 'A' then 0, which is why the second byte is 0 XOR the keystream byte.
    ASSERT_EQ(sealed.size(), 2);
    EXPECT_EQ(static_cast<uint8_t>(sealed[0]), static_cast<uint8_t>('A' ^ o0[0]));
    // Second byte: the register shifted by one byte with C0 entering last.
    const QByteArray reg = iv.mid(1) + sealed.left(1);
    EXPECT_EQ(static_cast<uint8_t>(sealed[1]), static_cast<uint8_t>(0 ^ EncryptOneBlock(TCipherKind::Twofish, k, reg)[0]));

    // 300 ASCII characters give long base64. ü, € and the emoji (a surrogate pair outside the BMP)
    // show that every UTF-16 unit survives.
    const QString long_text = QString(300, QChar(u'x')) + QStringLiteral("\u00fc\u20ac\U0001F600 ende ");
    for (THashKind hash : {THashKind::Tiger, THashKind::Sha256}) {
        for (const QString& text : {QStringLiteral("p"), QStringLiteral("Geheim 123"), long_text}) {
            const QString b64 = EncipherText(text, TCipherKind::Twofish, hash, key);
            // Only the standard base64 alphabet with trailing padding is accepted: no line breaks
            // and no URL-safe characters.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]*=*$")).match(b64).hasMatch()) << b64.toStdString();
            EXPECT_EQ(DecipherText(b64, TCipherKind::Twofish, hash, key), text);
            EXPECT_NE(DecipherText(b64, TCipherKind::Twofish, hash, key + QLatin1Char('.')), text);
        }
    }
    // Characters outside base64 or an embedded newline give nullopt instead of a partial decode.
    EXPECT_EQ(DecipherText(QStringLiteral("not base64!"), TCipherKind::Twofish, THashKind::Tiger, key), std::nullopt);
    EXPECT_EQ(DecipherText(QStringLiteral("QUJD\nREVG"), TCipherKind::Twofish, THashKind::Tiger, key), std::nullopt);
}

// The kilobytes this process holds locked; -1 when unreadable.
long LockedKiB() {
    // Any negative result from ProcessStatusBytes becomes -1; otherwise the bytes are truncated to
    // whole KiB.
    const int64_t bytes = test_support::ProcessStatusBytes("VmLck:");
    return bytes < 0 ? -1 : static_cast<long>(bytes / 1024);
}

// In a child of its own, so that the cipher library's pool is made afresh:
// the environment as given, the bound, one cipher use; answers the locked
// kilobytes then.
long LockedKiBAfterFirstCipherUse(const char* presetPoolKiB) {
    // The answer comes back through the pipe as a raw long. -2 means pipe, fork or read failure,
    // -3 means the self-test failed in the child, and anything else is locked KiB.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -2;
    const pid_t child = fork();
    // The order in the child matters: first the environment, then the bound, then the first cipher
    // use that creates the pool.
    if (child == 0) {
        close(pipeEnds[0]);
        if (presetPoolKiB != nullptr) setenv("BOTAN_MLOCK_POOL_SIZE", presetPoolKiB, 1);
        else unsetenv("BOTAN_MLOCK_POOL_SIZE");
        BoundLockedCipherMemory();
        const bool passed = CipherSelfTest(TCipherKind::Rijndael);
        const long kib = passed ? LockedKiB() : -3;
        (void)!write(pipeEnds[1], &kib, sizeof kib);
        // _exit skips the atexit handlers and static destructors the child inherited, so only the
        // parent reports results.
        _exit(0);
    }
    close(pipeEnds[1]);
    long kib = -2;
    // A short read, such as the child dying before it writes, leaves -2. The child is reaped only
    // when fork succeeded.
    if (child < 0 || read(pipeEnds[0], &kib, sizeof kib) != static_cast<ssize_t>(sizeof kib)) kib = -2;
    close(pipeEnds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return kib;
}

TEST(PasswordEncryption, TheLockedPoolIsBoundedUnlessTheEnvironmentSetsIt) {
    struct Case {
        const char* preset;
        long mostKiB;
    };
    // Unbounded, the library locks 512 KiB wherever the system lets it.
    for (const Case& c : {Case{nullptr, 64}, Case{"8", 8}}) {
        // ASSERT_GE stops on the -1/-2/-3 failure codes before the limit is checked. With no
        // preset the bound must keep locking to 64 KiB; with "8" the environment's size is kept.
        const long kib = LockedKiBAfterFirstCipherUse(c.preset);
        ASSERT_GE(kib, 0) << (c.preset ? c.preset : "no preset");
        EXPECT_LE(kib, c.mostKiB) << (c.preset ? c.preset : "no preset");
    }
}

}  // namespace
