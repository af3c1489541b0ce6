**********************************************************************
* CREATEYK.TST - the objects of the queue manager of CREATEYK.YKD: the
* queues of an order application, and a pair of channels to a second
* queue manager QM2 (the sender is a member of the channel group).
* Every command replaces its object, so the script may be played again.
**********************************************************************
DEFINE QLOCAL(APP.REQUEST) REPLACE DESCR('Requests of the application') +
       DEFPSIST(YES)
DEFINE QLOCAL(APP.REPLY) REPLACE DESCR('Replies to the application') +
       DEFPSIST(YES)
DEFINE QLOCAL(QM2) REPLACE USAGE(XMITQ) DESCR('Transmission queue to QM2')
DEFINE QREMOTE(APP.REQUEST.QM2) REPLACE RNAME(APP.REQUEST) RQMNAME(QM2) +
       XMITQ(QM2)
DEFINE CHANNEL(QM1.TO.QM2) CHLTYPE(SDR) TRPTYPE(TCP) REPLACE +
       CONNAME('localhost(1415)') XMITQ(QM2) DESCR('To QM2')
DEFINE CHANNEL(QM2.TO.QM1) CHLTYPE(RCVR) TRPTYPE(TCP) REPLACE +
       DESCR('From QM2')
