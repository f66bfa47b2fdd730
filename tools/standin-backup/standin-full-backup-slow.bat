@echo off
rem Stands in for the server's full-backup.bat taking its time: creates "waiting" beside itself, waits until a
rem file "release" appears there, then writes the dump as standin-full-backup.bat does. StandinConsole.exe lies
rem beside it.
set "target=%~1"
if "%target%"=="" set "target=%~dp0full-backup.sql"
"%~dp0StandinConsole.exe" --touch "%~dp0waiting" --wait-file "%~dp0release"
echo Backing up the database to "%target%"
"%~dp0StandinConsole.exe" --line-out "-- stand-in database dump" --service-state Tomcat9 > "%target%"
