From riverbox!wanda Sat Mar  9 10:20:15 1996 remote from riverbox
From: Wanda Ries <wanda@riverbox.uucp>
To: bert@elmbox.uucp
Subject: Boat trip

Bert, the boat leaves at nine on Sunday. Bring a coat.
