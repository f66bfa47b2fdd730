#!/usr/bin/env bash
# Converts the real sample dump with dump2pgsql under Wine and loads the script into a throwaway PostgreSQL
# server with psql -v ON_ERROR_STOP=1, into the matching schema; then checks the rows that arrived. The same for
# hostile column names, every reserved key word of the server as a column name and a statement split for its
# size; and a dump cut short, or a disk that fills up, leaves no script.
#   load-into-postgresql.sh DUMP2PGSQL_EXE TESTDATA_DIR
# Exit code 77 (a skip for CTest) when no PostgreSQL server binaries are installed.
set -euo pipefail

exe=$1
data=$2
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$pgbin" ] || [ ! -x "$pgbin/initdb" ] || ! command -v psql >/dev/null; then
  echo "SKIP: no PostgreSQL server binaries under /usr/lib/postgresql (Debian package postgresql)"
  exit 77
fi

work=$(mktemp -d)
# The server refuses to run as root: it runs as the postgres account (or nobody) when this script is root.
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  account=postgres
  getent passwd postgres >/dev/null || account=nobody
  chown "$account" "$work"
  as_server=(runuser -u "$account" --)
fi
port=$(( 20000 + RANDOM % 20000 ))
server_started=
cleanup() {
  if [ -n "$server_started" ]; then "${as_server[@]}" "$pgbin/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"${as_server[@]}" "$pgbin/initdb" -D "$work/data" -U postgres --auth=trust -E UTF8 --locale=C >"$work/initdb.log" 2>&1 ||
  { cat "$work/initdb.log"; exit 1; }
# No TCP listener: the socket lives in the temporary folder, so parallel runs cannot collide.
"${as_server[@]}" "$pgbin/pg_ctl" -D "$work/data" -l "$work/server.log" -w -t 60 \
  -o "-p $port -k $work -c listen_addresses=''" start >/dev/null || { cat "$work/server.log"; exit 1; }
server_started=1

sql() { psql -X -q -h "$work" -p "$port" -U postgres -v ON_ERROR_STOP=1 "$@"; }

cp "$data/mysqldump-sample.xml" "$work/full-backup.xml"
wine "$exe" "Z:$work/full-backup.xml" "Z:$work/full-backup.sql" >"$work/convert.log" 2>&1 || { cat "$work/convert.log"; exit 1; }

sql -d postgres -c "CREATE DATABASE sample"
sql -d sample -f "$data/sample-schema-postgresql.sql"
sql -d sample -f "$work/full-backup.sql"

expected=$(cat <<'ROWS'
employee|5
image|4
room|107
system_setting|4
preference|3
audit_trail|0
2|Jane O'Doe|4210.50
3|Max Müller|
4|李雷|3999.99
5||
1|89504e470d0a1a0a0000000d49484452
2|00ff00ff5c27
3|
4|
quote.test|It's "quoted"
path.reports|D:\reports\new\2024
mail.footer|Regards,\r\nThe <Lab> Team & Co.
tabs|\t<tab>\t
9|
10|line A\r\nline B 10
ROWS
)
actual=$(sql -d sample -A -t <<'QUERIES'
SELECT 'employee', count(*) FROM employee UNION ALL SELECT 'image', count(*) FROM image
UNION ALL SELECT 'room', count(*) FROM room UNION ALL SELECT 'system_setting', count(*) FROM system_setting
UNION ALL SELECT 'preference', count(*) FROM preference UNION ALL SELECT 'audit_trail', count(*) FROM audit_trail;
SELECT id, full_name, salary FROM employee WHERE id >= 2 ORDER BY id;
SELECT id, encode(bytes, 'hex') FROM image ORDER BY id;
SELECT name, replace(replace(value, E'\r', '\r'), E'\n', '\n') FROM system_setting
  WHERE name IN ('path.reports', 'quote.test', 'mail.footer') ORDER BY name DESC;
SELECT pref_key, replace(pref_value, E'\t', '\t') FROM preference WHERE id = 3;
SELECT id, replace(replace(notes, E'\r', '\r'), E'\n', '\n') FROM room WHERE id IN (9, 10) ORDER BY id;
QUERIES
)
if [ "$actual" != "$expected" ]; then
  echo "rows loaded differ from what the dump holds:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi

# Column names from the dump cannot change the SQL: a hostile one arrives as a quoted name.
cat >"$work/names.xml" <<'XML'
<?xml version="1.0"?>
<mysqldump xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<database name="sample">
	<table_data name="note">
	<row>
		<field name="id">1</field>
		<field name="a);DROP TABLE note;--">x</field>
		<field name="First Name">Ann</field>
		<field name="Plain">y</field>
	</row>
	</table_data>
</database>
</mysqldump>
XML
wine "$exe" "Z:$work/names.xml" "Z:$work/names.sql" >"$work/names.log" 2>&1 || { cat "$work/names.log"; exit 1; }
sql -d sample -c 'CREATE TABLE note (id INT, "a);DROP TABLE note;--" TEXT, "First Name" TEXT, plain TEXT)'
sql -d sample -f "$work/names.sql"
names=$(sql -d sample -A -t -c 'SELECT id, "a);DROP TABLE note;--", "First Name", plain FROM note')
[ "$names" = "1|x|Ann|y" ] || { echo "unexpected note row: $names"; cat "$work/names.sql"; exit 1; }

# Every reserved key word of this server as a column name, in mixed letter case: the script quotes each in lower
# case, and the values arrive in the columns of those names.
words=$(sql -d postgres -A -t -c "SELECT word FROM pg_get_keywords() WHERE catcode IN ('R', 'T') ORDER BY word")
[ "$(echo "$words" | wc -l)" -ge 90 ] || { echo "too few reserved key words from the server: $words"; exit 1; }
# shellcheck disable=SC2086
python3 - "$work" $words <<'PY'
import json, sys
work, words = sys.argv[1], sys.argv[2:]
with open(work + "/reserved-schema.sql", "w") as f:
    f.write("CREATE TABLE alert (%s);\n" % ", ".join('"%s" TEXT' % w for w in words))
rows = ""
for r in (1, 2):
    rows += "\t<row>\n" + "".join('\t\t<field name="%s">%s-%d</field>\n' % (w.upper() if i % 2 else w.capitalize(), w, r)
                                  for i, w in enumerate(words)) + "\t</row>\n"
with open(work + "/reserved.xml", "w") as f:
    f.write('<?xml version="1.0"?>\n<mysqldump xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\n'
            '<database name="sample">\n\t<table_data name="alert">\n' + rows + '\t</table_data>\n</database>\n</mysqldump>\n')
with open(work + "/reserved.expected", "w") as f:
    for r in (1, 2):
        f.write(json.dumps({w: "%s-%d" % (w, r) for w in words}, separators=(",", ":")) + "\n")
PY
wine "$exe" "Z:$work/reserved.xml" "Z:$work/reserved.sql" >"$work/reserved.log" 2>&1 || { cat "$work/reserved.log"; exit 1; }
sql -d sample -f "$work/reserved-schema.sql"
sql -d sample -f "$work/reserved.sql"
sql -d sample -A -t -c 'SELECT row_to_json(alert) FROM alert ORDER BY "all"' >"$work/reserved.actual"
diff "$work/reserved.expected" "$work/reserved.actual" >/dev/null ||
  { echo "reserved-word columns did not arrive as dumped:"; head -c 2000 "$work/reserved.actual"; exit 1; }

# A blob whose hexadecimal text alone passes 64 MiB ends its statement, and the next row starts another one; both
# statements load.
python3 - "$work" <<'PY'
import hashlib, sys
work = sys.argv[1]
blob = bytes(range(256)) * (130 * 1024 + 512)  # 32.5 MiB: 65 MiB of hexadecimal digits
with open(work + "/big.xml", "w") as f:
    f.write('<?xml version="1.0"?>\n<mysqldump xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\n'
            '<database name="sample">\n\t<table_data name="image">\n')
    for i, data in ((1, blob), (2, b"\x00\xff")):
        f.write('\t<row>\n\t\t<field name="id">%d</field>\n\t\t<field name="mime">x</field>\n'
                '\t\t<field name="bytes" xsi:type="xs:hexBinary">%s</field>\n\t</row>\n' % (i, data.hex().upper()))
    f.write('\t</table_data>\n</database>\n</mysqldump>\n')
with open(work + "/big.expected", "w") as f:
    for i, data in ((1, blob), (2, b"\x00\xff")):
        f.write("%d|%d|%s\n" % (i, len(data), hashlib.md5(data).hexdigest()))
PY
wine "$exe" "Z:$work/big.xml" "Z:$work/big.sql" >"$work/big.log" 2>&1 || { cat "$work/big.log"; exit 1; }
statements=$(grep -c '^INSERT INTO image ' "$work/big.sql")
[ "$statements" = 2 ] || { echo "the 65 MiB row did not end its statement: $statements statements"; exit 1; }
sql -d postgres -c "CREATE DATABASE big"
sql -d big -f "$data/sample-schema-postgresql.sql"
sql -d big -f "$work/big.sql"
sql -d big -A -t -c 'SELECT id, length(bytes), md5(bytes) FROM image ORDER BY id' >"$work/big.actual"
diff "$work/big.expected" "$work/big.actual" || { echo "the blobs did not arrive as dumped"; exit 1; }

# A disk that fills up while the script is written (a file-size limit: writes fail as on a full disk) ends the
# conversion with an error, reading included, and leaves no script.
if (trap '' XFSZ; ulimit -f 8192; exec wine "$exe" "Z:$work/big.xml" "Z:$work/full.sql") >"$work/full.log" 2>&1; then
  echo "a conversion onto a full disk was reported as converted"; cat "$work/full.log"; exit 1
fi
grep -q "^result: failed" "$work/full.log" || { echo "no failure reported:"; cat "$work/full.log"; exit 1; }
if [ -e "$work/full.sql" ] || [ -e "$work/full.sql.part" ]; then
  echo "a conversion onto a full disk left a script"; exit 1
fi

# A dump cut short: the converter fails and leaves no script (not even a partial one under another name), so
# nothing can be loaded from it.
head -c 15000 "$data/mysqldump-sample.xml" >"$work/cut.xml"
if wine "$exe" "Z:$work/cut.xml" "Z:$work/cut.sql" >"$work/cut.log" 2>&1; then
  echo "a dump cut short was reported as converted"; cat "$work/cut.log"; exit 1
fi
grep -q "EDumpError: " "$work/cut.log" || { echo "no error in the log:"; cat "$work/cut.log"; exit 1; }
if [ -e "$work/cut.sql" ] || [ -e "$work/cut.sql.part" ]; then
  echo "a dump cut short left a script"; exit 1
fi
echo "loaded: $(echo "$actual" | head -n 6 | tr '\n' ' ')"
