-- The tables behind mysqldump-sample.xml, as the new installation would create them in PostgreSQL.
CREATE TABLE employee (id INT PRIMARY KEY, login VARCHAR(40), full_name VARCHAR(100), hired DATE, active SMALLINT,
                       salary NUMERIC(10,2));
CREATE TABLE image (id INT PRIMARY KEY, mime VARCHAR(40), bytes BYTEA);
CREATE TABLE room (id INT PRIMARY KEY, name VARCHAR(60), seats INT, notes TEXT);
CREATE TABLE system_setting (name VARCHAR(80) PRIMARY KEY, value TEXT);
CREATE TABLE preference (id INT PRIMARY KEY, owner VARCHAR(40), pref_key VARCHAR(40), pref_value VARCHAR(200));
CREATE TABLE audit_trail (id INT PRIMARY KEY, what VARCHAR(100));
