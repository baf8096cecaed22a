# Copies a schema file with its package dov renamed dovref (cmake -DIN=... -DOUT=... -P).
file(READ ${IN} text)
string(REPLACE "package dov;" "package dovref;" text "${text}")
file(WRITE ${OUT} "${text}")
