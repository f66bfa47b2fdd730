#!/usr/bin/env bash
# Makes the keystores the keystore tests read, with the JDK's keytool, into folder $1:
#   soon.jks, soon.p12       a server certificate valid for 10 days from now (alias "tomcat")
#   expired.jks, expired.p12 one that expired 10 days ago
#   two-keys.jks, two-keys.p12  a key entry "other" (valid 400 days) before "tomcat" (valid 10 days)
#   trusted-only.jks         a trusted certificate and no key entry
#   other-type.jceks         a JCEKS keystore (another type)
#   expected.txt             the "not after" of each certificate as keytool gives it: NAME yyyy-mm-dd hh:mm:ss (UTC)
# The PKCS12 keystores have the password "p12-secret", the JKS ones "jks-secret".
set -euo pipefail
out=$1
keytool=${KEYTOOL:-keytool}
rm -rf "$out"
mkdir -p "$out"
cd "$out"

now=$(date -u +%s)
stamp() { date -u -d "@$1" '+%Y/%m/%d %H:%M:%S'; }

# genkey FILE TYPE PASSWORD ALIAS START_SECONDS DAYS
genkey() {
  "$keytool" -J-Duser.timezone=UTC -genkeypair -keystore "$1" -storetype "$2" -storepass "$3" -keypass "$3" \
    -alias "$4" -keyalg RSA -keysize 2048 -dname "CN=localhost, O=Test" -startdate "$(stamp "$5")" -validity "$6" \
    >/dev/null 2>&1
}

# The "not after" keytool itself reports for an entry, in the form the tests compare.
until_of() {
  local line
  line=$("$keytool" -J-Duser.timezone=UTC -J-Duser.language=en -list -v -keystore "$1" -storepass "$2" -alias "$3" \
    2>/dev/null | grep -m1 'until:')
  date -u -d "${line##*until: }" '+%Y-%m-%d %H:%M:%S'
}

genkey soon.jks JKS jks-secret tomcat "$now" 10
genkey soon.p12 PKCS12 p12-secret tomcat "$now" 10
genkey expired.jks JKS jks-secret tomcat $((now - 20 * 86400)) 10
genkey expired.p12 PKCS12 p12-secret tomcat $((now - 20 * 86400)) 10
genkey two-keys.jks JKS jks-secret other "$now" 400
genkey two-keys.jks JKS jks-secret tomcat "$now" 10
genkey two-keys.p12 PKCS12 p12-secret other "$now" 400
genkey two-keys.p12 PKCS12 p12-secret tomcat "$now" 10
genkey other-type.jceks JCEKS jks-secret tomcat "$now" 10

genkey signer.p12 PKCS12 p12-secret signer "$now" 30
"$keytool" -exportcert -keystore signer.p12 -storepass p12-secret -alias signer -file signer.cer >/dev/null 2>&1
"$keytool" -importcert -noprompt -keystore trusted-only.jks -storetype JKS -storepass jks-secret -alias ca \
  -file signer.cer >/dev/null 2>&1
rm -f signer.p12 signer.cer

{
  echo "soon.jks $(until_of soon.jks jks-secret tomcat)"
  echo "soon.p12 $(until_of soon.p12 p12-secret tomcat)"
  echo "expired.jks $(until_of expired.jks jks-secret tomcat)"
  echo "expired.p12 $(until_of expired.p12 p12-secret tomcat)"
  echo "two-keys.jks:other $(until_of two-keys.jks jks-secret other)"
  echo "two-keys.jks:tomcat $(until_of two-keys.jks jks-secret tomcat)"
  echo "two-keys.p12:other $(until_of two-keys.p12 p12-secret other)"
  echo "two-keys.p12:tomcat $(until_of two-keys.p12 p12-secret tomcat)"
} >expected.txt
