@echo off
rem Stands in for the server's full-backup.bat when the database cannot be reached: one line on standard output,
rem one warning line on standard error, no dump.
echo Backing up the database to "%~1"
echo pg_dump: warning: could not connect to the database server 1>&2
