@echo off
rem Stands in for the server's full-backup.bat: writes an SQL dump to the file its one argument names (or to
rem full-backup.sql beside itself), with the state of the server service at that moment on a comment line, and
rem says so on standard output only. StandinConsole.exe lies beside it.
set "target=%~1"
if "%target%"=="" set "target=%~dp0full-backup.sql"
echo Backing up the database to "%target%"
"%~dp0StandinConsole.exe" --line-out "-- stand-in database dump" --service-state Tomcat9 --line-out "CREATE TABLE employee (id integer);" > "%target%"
echo Backup written.
