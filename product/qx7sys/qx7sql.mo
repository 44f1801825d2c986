; Message file of the QX7 database manager, read by qx7GetMessageText (qx7sys.dll).
; One message a line: its code, a blank, its text. %1 to %9 are the message's arguments
; in the order the status block lists them. The library puts "QX7", the code's four digits
; and N (error), W (warning) or I (information) before the text.
0 The request completed successfully.
-5101 The configuration parameter with token %1 is not known to the database manager. The configuration was not changed.
-5102 The value %2 of the configuration parameter %1 is outside the range %3 to %4. The configuration was not changed.
-5103 The value "%2" of the configuration parameter %1 is not allowed: the parameter takes %3. The configuration was not changed.
-5104 No value was given for the configuration parameter %1. The configuration was not changed.
-5105 The instance directory %1 was not found. Create the instance before changing its configuration.
-5106 The configuration file %1 cannot be read (system error %2). The configuration was not changed.
-5107 The configuration file %1 cannot be written (system error %2). The configuration was not changed.
5110 The configuration parameter %1 was set to %2. At this diagnostic level every event is recorded, and the diagnostic file can grow quickly.
5111 The value "%2" of the configuration parameter %1 was stored in upper case as "%3".
