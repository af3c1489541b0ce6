**********************************************************************
* ZYKSCOSW.TST - the sample objects: a local queue for the demonstration
* ("ykrun demo" puts and gets its messages there).
**********************************************************************
DEFINE QLOCAL(DEMO.QUEUE) REPLACE DESCR('Sample queue') DEFPSIST(YES)
DISPLAY QUEUE(DEMO.QUEUE)
