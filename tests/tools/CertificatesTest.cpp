#include "fixtures/Certificates.h"

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace tarn::fixtures {
namespace {

// Verifies `leaf` against `root` the way the stand-ins and the TLS stack do.
int verify(const Credential& root, const Credential& leaf, int purpose) {
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    X509_STORE_add_cert(store.get(), root.certificate());
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
    X509_STORE_CTX_init(context.get(), store.get(), leaf.certificate(), nullptr);
    X509_STORE_CTX_set_purpose(context.get(), purpose);
    X509_verify_cert(context.get());
    return X509_STORE_CTX_get_error(context.get());
}

TEST(Certificates, IssuedCertificatesVerifyAgainstTheirAuthorityForTheirPurpose) {
    const auto root = Credential::authority(QStringLiteral("Fixture Root"));
    const auto signer = root.issue(packageSignerRequest(QStringLiteral("TARN"), QStringLiteral("Q7XK2M9P4D")));
    CertificateRequest server;
    server.commonName = QStringLiteral("localhost");
    server.dnsNames = {QStringLiteral("localhost")};
    server.ipAddresses = {QStringLiteral("127.0.0.1")};
    const auto tls = root.issue(server);

    EXPECT_EQ(verify(root, signer, X509_PURPOSE_ANY), X509_V_OK);
    EXPECT_EQ(verify(root, tls, X509_PURPOSE_SSL_SERVER), X509_V_OK);
    EXPECT_NE(verify(root, signer, X509_PURPOSE_SSL_SERVER), X509_V_OK);
}

TEST(Certificates, CertificatesGivenOneKeyShareItAndStillVerify) {
    const auto root = Credential::authority(QStringLiteral("Fixture Root"));
    const auto first = root.issue(packageSignerRequest(QStringLiteral("TARN"), QStringLiteral("Q7XK2M9P4D")));
    auto request = packageSignerRequest(QStringLiteral("Quillon Ltd."), QStringLiteral("M2D7S5K9WE"));
    request.key = first.sharedPrivateKey();
    const auto second = root.issue(request);
    const auto fresh = root.issue(packageSignerRequest(QStringLiteral("Norwell Labs"), QStringLiteral("H4VN8C2T6R")));

    EXPECT_EQ(second.privateKeyPem(), first.privateKeyPem());
    EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(second.certificate()), first.privateKey()), 1);
    EXPECT_NE(fresh.privateKeyPem(), first.privateKeyPem());
    EXPECT_EQ(verify(root, second, X509_PURPOSE_ANY), X509_V_OK);
}

TEST(Certificates, ExpiredAndForeignCertificatesDoNotVerify) {
    const auto root = Credential::authority(QStringLiteral("Fixture Root"));
    auto request = packageSignerRequest(QStringLiteral("TARN"), QStringLiteral("Q7XK2M9P4D"));
    request.notBefore = QDateTime::currentDateTimeUtc().addYears(-2);
    request.notAfter = QDateTime::currentDateTimeUtc().addDays(-1);
    const auto expired = root.issue(request);
    const auto stranger = Credential::authority(QStringLiteral("Other Root"))
                                  .issue(packageSignerRequest(QStringLiteral("TARN"), QStringLiteral("Q7XK2M9P4D")));

    EXPECT_EQ(verify(root, expired, X509_PURPOSE_ANY), X509_V_ERR_CERT_HAS_EXPIRED);
    EXPECT_EQ(verify(root, stranger, X509_PURPOSE_ANY), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
}

TEST(Certificates, SignerSubjectCarriesNameAndTeam) {
    const auto root = Credential::authority(QStringLiteral("Fixture Root"));
    const auto signer = root.issue(packageSignerRequest(QStringLiteral("Norwell Labs"), QStringLiteral("H4VN8C2T6R")));
    char commonName[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(signer.certificate()), NID_commonName, commonName,
                              sizeof commonName);
    EXPECT_STREQ(commonName, "Developer ID Installer: Norwell Labs (H4VN8C2T6R)");
    EXPECT_TRUE(signer.certificatePem().startsWith("-----BEGIN CERTIFICATE-----"));
    EXPECT_TRUE(signer.privateKeyPem().startsWith("-----BEGIN PRIVATE KEY-----"));
}

} // namespace
} // namespace tarn::fixtures
