/*
 * Checks the certificate and key that makeDeviceIdentity builds from an installation ID and a
 * creation time. The certificate is taken apart with OpenSSL and compared field by field, the ID
 * is matched against its textual form, and the PEM texts are loaded back through
 * TlsIdentity::fromPem. The two helpers turn calendar dates and ASN.1 times into values that plain
 * arithmetic can compare. Each test makes its own identities, so none depends on another.
 */
#include "pairing/identity/DeviceIdentity.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <regex>

using namespace velkora;
using namespace std::chrono;

namespace {

// Midnight UTC at the start of the day, so the results below do not depend on the machine's time
// zone.
system_clock::time_point utc(int year, int month, int day) {
    return sys_days(std::chrono::year(year) / month / day);
}

// ASN1_TIME_to_tm reads both time encodings, and timegm takes the fields as UTC, where mktime
// would shift them by the local zone.
int64_t asUnix(const ASN1_TIME* t) {
    tm parts{};
    EXPECT_EQ(ASN1_TIME_to_tm(t, &parts), 1);
    return int64_t(timegm(&parts));
}

}  // namespace

TEST(DeviceIdentity, CertificateCarriesTheFixedFieldsForBothTimeEncodings) {
    struct Case {
        system_clock::time_point created;
        int timeType;
    };
    // X.509 writes dates through 2049 as UTCTime and later ones as GeneralizedTime. Both ends of
    // each validity period stay on one side of that limit: the first ends in December 2046, the
    // second starts on 28 February 2050. One expected type per row is therefore enough.
    const Case cases[] = {
        {utc(2026, 12, 16), V_ASN1_UTCTIME},
        {utc(2050, 3, 1), V_ASN1_GENERALIZEDTIME},
    };
    for (const auto& c : cases) {
        const std::string installID = newInstallationID();
        auto made = makeDeviceIdentity(installID, c.created);
        ASSERT_TRUE(made.ok()) << made.error().message;
        X509* cert = (*made)->certificate();

        EXPECT_EQ(X509_get_version(cert), X509_VERSION_3);
        EXPECT_EQ(X509_get_signature_nid(cert), NID_ecdsa_with_SHA256);
        EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert), X509_get_issuer_name(cert)), 0);
        EXPECT_EQ(X509_verify(cert, X509_get0_pubkey(cert)), 1) << "self-signed with its own key";

        X509_NAME* subject = X509_get_subject_name(cert);
        ASSERT_EQ(X509_NAME_entry_count(subject), 1);
        X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, 0);
        EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)), NID_commonName);
        EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(entry)), V_ASN1_UTF8STRING);
        EXPECT_EQ(commonNameOf(**made), installID);

        const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
        EXPECT_LE(serial->length, 21) << "20 random bytes, plus a sign byte at most";
        // OpenSSL keeps the sign of an integer as a flag in its type, not in its bytes.
        EXPECT_FALSE(serial->type & V_ASN1_NEG);

        const int64_t created = duration_cast<seconds>(c.created.time_since_epoch()).count();
        // Validity starts one day before creation, so a peer whose clock runs some hours behind
        // still finds the certificate valid. It ends 7,300 days after creation, which is 20 times
        // 365 days and so a few days short of 20 calendar years.
        EXPECT_EQ(asUnix(X509_get0_notBefore(cert)), created - 86'400);
        EXPECT_EQ(asUnix(X509_get0_notAfter(cert)), created + 7'300LL * 86'400);
        EXPECT_EQ(ASN1_STRING_type(X509_get0_notBefore(cert)), c.timeType);
        EXPECT_EQ(ASN1_STRING_type(X509_get0_notAfter(cert)), c.timeType);

        ASSERT_EQ(X509_get_ext_count(cert), 1);
        X509_EXTENSION* ext = X509_get_ext(cert, 0);
        EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(ext)), NID_basic_constraints);
        EXPECT_EQ(X509_EXTENSION_get_critical(ext), 0);
        const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(ext);
        // An empty SEQUENCE: cA left at its default (not an authority) and no path length.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(value->data), size_t(value->length)), std::string("\x30\x00", 2));

        EVP_PKEY* key = X509_get0_pubkey(cert);
        // The buffer starts zeroed, so a failed lookup leaves an empty name and the comparison
        // fails. prime256v1 is OpenSSL's name for P-256.
        char group[32] = {0};
        size_t groupLength = 0;
        EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof group, &groupLength);
        EXPECT_STREQ(group, "prime256v1");
    }
}

TEST(DeviceIdentity, InstallationIDsAreUpperCaseVersion4UUIDs) {
    // The fixed 4 is the UUID version digit, and 8, 9, A or B is what the variant bits allow in
    // the first digit of the fourth group.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    const std::string a = newInstallationID(), b = newInstallationID();
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_NE(a, b);
}

TEST(DeviceIdentity, PemPairLoadsBackAsTheSameIdentityAndRefusesAForeignKey) {
    auto made = makeDeviceIdentity(newInstallationID(), system_clock::now());
    ASSERT_TRUE(made.ok());
    auto loaded = TlsIdentity::fromPem((*made)->certificatePem(), (*made)->privateKeyPem());
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    EXPECT_EQ((*loaded)->certificateDer(), (*made)->certificateDer());
    EXPECT_EQ((*loaded)->privateKeyPem(), (*made)->privateKeyPem());

    // The second key is valid in itself, so the refusal must come from its not belonging to the
    // certificate.
    auto other = makeDeviceIdentity(newInstallationID(), system_clock::now());
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(TlsIdentity::fromPem((*made)->certificatePem(), (*other)->privateKeyPem()).ok());
    EXPECT_FALSE(TlsIdentity::fromPem("not a certificate", (*made)->privateKeyPem()).ok());
}
