import sys
sys.path.insert(0,'bench')
from models import listing_model
def varint(b,i):
    r=s=0
    while True:
        x=b[i]; i+=1; r|=(x&127)<<s; s+=7
        if x<128: return r,i
def walk(b,depth=0,maxd=int(sys.argv[2])):
    i=0
    while i<len(b):
        k,i=varint(b,i); f,t=k>>3,k&7
        if t==0: v,i=varint(b,i); print("  "*depth+f"{f}: varint {v}")
        elif t==2:
            l,i=varint(b,i); print("  "*depth+f"{f}: len {l}")
            if depth<maxd and l>40:
                try: walk(b[i:i+l],depth+1,maxd)
                except Exception: pass
            i+=l
        elif t==1: i+=8; print("  "*depth+f"{f}: fixed64")
        elif t==5: i+=4
        else: print("bad");return
m=listing_model(int(sys.argv[1]))
p=m.encode(compress=False)
walk(p)
