#!/usr/bin/env bash
# Lays out a demo installation in DEST: the server's folders and files as the programs expect them, with
# stand-ins of ours where the real server has programs, and OtManager in its own folder one level below.
#   tools/demo/layout.sh DEST BUILD_DIR
# Anything already in DEST is replaced. The stand-in services are installed by the caller (see demo.sh).
set -euo pipefail
DEST=$1
BUILD_DIR=$2
BIN=$BUILD_DIR/bin

rm -rf "$DEST"
mkdir -p "$DEST"/{bin,backup,temp} \
         "$DEST"/tomcat/{bin,conf,logs,webapps/server/WEB-INF/sql/postgresql} \
         "$DEST"/pgsql/{bin,data} \
         "$DEST"/jre/bin/server \
         "$DEST"/manager/{images,lang}

cp "$BIN/OtManager.exe" "$DEST/manager/OtManager.exe"
: > "$DEST/manager/vmtest.jar"   # the stand-in runtime needs only its presence

# The services' programs are the stand-in service, under the names the real installation uses.
cp "$BIN/StandinService.exe" "$DEST/tomcat/bin/Tomcat9.exe"
cp "$BIN/StandinService.exe" "$DEST/pgsql/bin/pg_ctl.exe"
# The bundled Java runtime: the stand-in java.exe describes itself (version from the release file), and the
# VM type folders hold a jvm.dll each.
cp "$BIN/StandinJava.exe" "$DEST/jre/bin/java.exe"
mkdir -p "$DEST/jre/bin/client"
: > "$DEST/jre/bin/server/jvm.dll"
: > "$DEST/jre/bin/client/jvm.dll"
printf 'JAVA_VERSION="17.0.9"\r\nIMPLEMENTOR="Ostrel demo"\r\n' > "$DEST/jre/release"

# Tomcat's configuration: an HTTP connector on 8089, an HTTPS connector on 8453 and an AJP connector.
cp "$(dirname "${BASH_SOURCE[0]}")/server.xml" "$DEST/tomcat/conf/server.xml"
# The HTTPS connector's keystore (conf/.keystore, Tomcat's default password): a certificate that expires in 10
# days, made by the JDK's keytool (which ./run installs), so that the manager warns of it. OT_DEMO_CERT_DAYS
# gives another validity.
if command -v keytool >/dev/null; then
  keytool -genkeypair -keystore "$DEST/tomcat/conf/.keystore" -storetype JKS -storepass changeit -keypass changeit \
    -alias tomcat -keyalg RSA -keysize 2048 -dname "CN=localhost, O=Ostrel demo" -validity "${OT_DEMO_CERT_DAYS:-10}" \
    >/dev/null 2>&1
else
  echo "layout.sh: no keytool, the demo's HTTPS connector has no keystore" >&2
fi

cat > "$DEST/tomcat/webapps/server/index.html" <<'HTML'
<!DOCTYPE html>
<html><head><title>Ostrel Server</title></head><body><h1>Ostrel Server (demo)</h1></body></html>
HTML

# The server's scripts, as far as the programs call them.
# The service installation scripts install the stand-in services (with pending times the progress dialog can
# show) through OtServiceCtl beside them; the manager runs them from its Install button, the demo at its start.
# Like the real server, the stand-in Tomcat9 fails to start while another program listens on its HTTP port.
cp "$BIN/OtServiceCtl.exe" "$DEST/bin/OtServiceCtl.exe"
printf '@echo off\r\nrem Installs the Tomcat9 service.\r\n"%%~dp0OtServiceCtl.exe" install Tomcat9 "\\"%%~dp0..\\tomcat\\bin\\Tomcat9.exe\\" --start-pending=2000 --start-hint=3000 --stop-pending=1500 --stop-hint=2000 --port=8089" "Apache Tomcat 9.0 Tomcat9"\r\n' \
  > "$DEST/bin/install_tomcat_service.bat"
printf '@echo off\r\nrem Installs the pgsql service.\r\n"%%~dp0OtServiceCtl.exe" install pgsql "\\"%%~dp0..\\pgsql\\bin\\pg_ctl.exe\\" --start-pending=800 --start-hint=1000 --stop-pending=500 --stop-hint=1000" "PostgreSQL Server"\r\n' \
  > "$DEST/bin/install_pgsql_service.bat"
# The backup script writes its argument file (with the help of the console stand-in beside it).
cp "$BIN/standin-full-backup.bat" "$DEST/tomcat/webapps/server/WEB-INF/sql/postgresql/full-backup.bat"
cp "$BIN/StandinConsole.exe" "$DEST/tomcat/webapps/server/WEB-INF/sql/postgresql/StandinConsole.exe"
# The runtime's jcmd.exe writes a heap dump of 32 MB.
cp "$BIN/StandinJcmd.exe" "$DEST/jre/bin/jcmd.exe"
printf 'size=33554432\r\n' > "$DEST/jre/bin/standin-jcmd.ini"
