; Answers of the web connection's own setup (setup.exe -S). The QX7 setup
; writes the four web directories into the szPath lines, in this order: web
; root, macro directory, CGI program directory, document directory.
[Silent Answers]
Version=3.00
File=Response File

[Dialogs]
Count=6
Dlg0=Welcome-0
Dlg1=AskPath-0
Dlg2=AskPath-1
Dlg3=AskPath-2
Dlg4=AskPath-3
Dlg5=Finish-0

[Welcome-0]
Result=1

[AskPath-0]
szPath=c:\qx7www\
Result=1

[AskPath-1]
szPath=c:\qx7www\macro\
Result=1

[AskPath-2]
szPath=c:\qx7www\cgi-bin\
Result=1

[AskPath-3]
szPath=c:\qx7www\html\
Result=1

[Finish-0]
Result=1
Restart=0
