* A mixed script: commands carried out, refused by the queue manager,
* refused by the parser, continued, commented and empty lines.
DEFINE QLOCAL(MIXED.ONE) DESCR('it''s mixed') REPLACE

DEFINE QLOCAL(MIXED.ONE)
define qalias(mixed.alias) targq(MIXED.ONE) +
   descr('an alias')    * a comment after the command
ALTER QMGR DESCR('Golden') MAXUMSGS(5000)
DEFINE CHANNEL(MIXED.SDR) CHLTYPE(SDR) CONNAME('localhost(1414)') +
   XMITQ(MIXED.ONE) PASSWORD(Secret) REPLACE
DEFINE CHANNEL(MIXED.SDR) CHLTYPE(SDR) CONNAME(X) XMITQ(Y)
DEFINE CHANNEL(MIXED.RCVR) CHLTYPE(RCVR) CONNAME(X)
ALTER CHANNEL(MIXED.SDR) CHLTYPE(RCVR)
DISPLAY QMGR ALL
DELETE QALIAS(MIXED.ALIAS)
DELETE QLOCAL(MIXED.ONE) PURGE
DELETE QL(MIXED.ONE)
