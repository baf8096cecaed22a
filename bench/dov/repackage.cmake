# Copies a schema file with its package dov renamed dovref (cmake -DIN=... -DOUT=... -P).
file(READ ${IN} text)
string(REPLACE "package dov;" "package dovref;" text "${text}")
# Fully qualified references too (dov.Timestamp), but not the option schema's dovgen.
string(REGEX REPLACE "([^A-Za-z0-9_])dov\\." "\\1dovref." text "${text}")
file(WRITE ${OUT} "${text}")
